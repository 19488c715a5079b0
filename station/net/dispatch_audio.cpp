// The audio a peer sends over TCP: blocks, silences and the end of its transmission.
#include "station/net/dispatch_side.h"
#include "station/net/link_view.h"
#include "station/net/received_audio.h"
#include "station/relay_globals.h"

// R_SOUND and R_SOUND_LAST: TCP carries no last-block flag.
void ReceiveSound(const DispatchSide& side, const Payload& payload) {
    if (!payload.Complete || !DecodeReceivedBlock(payload.Bytes.data(), int(payload.Bytes.size()), 0))
        side.Log(std::string(side.ReadPrefix) + ": R_SOUND Block read error ");
}

void ReceiveSilenceCommand(const DispatchSide&, const Payload&) { ReceiveSilence(); }

// R_FINISH: the peer's audio counts as unmuted again; the reception ends once it has played out,
// which the command stream does not wait for.
void EndPeerTransmission(const DispatchSide& side, const Payload&) {
    if (LinkView* view = CurrentLinkView()) view->PeerMuteShown(false, " OUT  OFF");
    EndReception(side.FinishSilences);
    if (LinkView* view = CurrentLinkView()) view->PeerReceivingShown(false);
}
