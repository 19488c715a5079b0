// The peer's requests for this station's radio and outgoing audio, carried out by the PTT routines.
#include "platform/gui.h"
#include "platform/message_box.h"
#include "station/net/dispatch_side.h"
#include "station/net/link_view.h"
#include "station/radio/ptt.h"

namespace {

constexpr uint32_t CallKeyedMs = 700;

}  // namespace

// R_COMMAND_ABON_PTT_OFF: the peer's request ends; a reception still playing keeps the radio keyed
// until it has played out.
void KeyOffRequest(const DispatchSide&, const Payload&) {
    ReleaseForPeer();
    if (LinkView* view = CurrentLinkView()) view->ThisPttEnabled();
}

void OutOffRequest(const DispatchSide&, const Payload&) { SetOutOff(); }
void OutOnRequest(const DispatchSide&, const Payload&) { SetOutOn(); }
void F1Request(const DispatchSide&, const Payload&) { F1Click(); }
void F2Request(const DispatchSide&, const Payload&) { F2Click(); }
void F3Request(const DispatchSide&, const Payload&) { F3Click(); }

// R_COMMAND_CALL: the radio keyed for a moment, with the information sound. The wait runs the
// status tick, which would release a radio that plays no reception: the radio is held.
void CallSignal(const DispatchSide&, const Payload&) {
    HoldPTT(true);
    platform::Beep();
    DelayMs(CallKeyedMs);
    HoldPTT(false);
}
