// The peer's reports of its own radio and audio, shown on the REMOTE panel.
#include "station/net/dispatch_side.h"
#include "station/net/link_view.h"

void PeerKeyedOn(const DispatchSide&, const Payload&) {
    if (LinkView* view = CurrentLinkView()) view->PeerKeyedShown(true);
}

void PeerKeyedOff(const DispatchSide&, const Payload&) {
    if (LinkView* view = CurrentLinkView()) view->PeerKeyedShown(false);
}

void PeerReceives(const DispatchSide&, const Payload&) {
    if (LinkView* view = CurrentLinkView()) view->PeerReceivingShown(true);
}

// The one F line the peer pulsed last is marked.
void PeerF1Done(const DispatchSide&, const Payload&) {
    if (LinkView* view = CurrentLinkView()) view->PeerFLineShown(1);
}
void PeerF2Done(const DispatchSide&, const Payload&) {
    if (LinkView* view = CurrentLinkView()) view->PeerFLineShown(2);
}
void PeerF3Done(const DispatchSide&, const Payload&) {
    if (LinkView* view = CurrentLinkView()) view->PeerFLineShown(3);
}

void PeerAudioOpen(const DispatchSide&, const Payload&) {
    if (LinkView* view = CurrentLinkView()) view->PeerMuteShown(false, " OUT  OFF");
}

void PeerAudioMuted(const DispatchSide& side, const Payload&) {
    if (LinkView* view = CurrentLinkView()) view->PeerMuteShown(true, side.OutOnCaption);
}

// The peer plays our announcement over its radio: the menu stays locked meanwhile.
void PeerAdvPlayOn(const DispatchSide&, const Payload&) {
    if (LinkView* view = CurrentLinkView()) view->PeerAdvPlayingShown(true);
}

// The label stays visible, greyed.
void PeerAdvPlayOff(const DispatchSide&, const Payload&) {
    if (LinkView* view = CurrentLinkView()) view->PeerAdvPlayingShown(false);
}
