#include "station/radio/ptt.h"

#include <string>

#include "platform/clock.h"
#include "platform/gui.h"
#include "platform/keyboard/keyboard.h"
#include "platform/locks.h"
#include "station/audio/audio_hooks.h"
#include "station/audio/reception_events.h"
#include "station/log.h"
#include "station/radio/port_library.h"
#include "station/radio/radio_release.h"
#include "station/radio/radio_view.h"
#include "station/relay_globals.h"
#include "station/settings.h"

double LastPttTime = 0;
std::atomic<uint8_t> ThisPttHeld{0};
std::atomic<uint8_t> SavedVoxOn{0};

namespace {

uint16_t PttBitNow() { return TXOn ? PttBit : 0; }

void ShowTx() {
    if (RadioView* view = CurrentRadioView()) view->TxChanged();
}

// The answer to a PTT change. A failed server send is left to the server's own time-outs and
// error events; a failed client send reconnects, after the send lock is left, since the
// reconnection waits with the event loop running.
void TellPeersPtt(uint8_t code, const char* routine) {
    TransmitLink* link = CurrentTransmitLink();
    if (link == nullptr) return;
    if (ServerMode) {
        if (!link->ServerLinkUp()) return;
        try {
            link->SendServerCommand(code, [](bool sent) { return sent; });
        } catch (...) {
            SrvLog(std::string(routine) + ": SrvSendBuf Error!");
        }
        return;
    }
    if (!link->ClientLinkUp() || !link->ClientLoggedIn()) return;
    int sent = 0;
    {
        platform::CriticalSectionGuard sending(link->ClientSendLock());
        try {
            sent = link->SendClientCommand(code);
        } catch (...) {
            sent = 0;
        }
    }
    if (sent == 1) return;
    CliLog(std::string(routine) + (code == AnswerPttOn ? ": Sending R_COMMAND_ABON_PTT_ON_OK ERROR!"
                                                       : ": Sending R_COMMAND_ABON_PTT_OFF_OK ERROR!"));
    link->ClientReconnect();
}

void DriveRadio(bool on, const char* faultText) {
    if (TXMode == 2) {
        try {
            WriteDataPort(on ? PttBit : 0);
        } catch (...) {
            SrvLog(faultText);
        }
    } else if (TXMode == 3) {
        SetScrollLockPTT(on);
    }
}

struct FLine {
    int line;             // 1 to 3
    uint16_t value;       // its data bit
    const char* faultText;
};

void PulseFLine(const FLine& f) {
    if (!FControlEnabled || pOut32Func == nullptr) return;
    try {
        WriteDataPort(static_cast<uint16_t>(PttBitNow() + f.value));
        DelayMs(250);
        // The PTT bit as it is now: a release that ran during the wait is not undone.
        WriteDataPort(PttBitNow());
        if (RadioView* view = CurrentRadioView()) view->FLineShown(f.line);
        SendPTTOn(static_cast<uint8_t>(AnswerF1 + f.line - 1));
    } catch (...) {
        SrvLog(f.faultText);
    }
}

// Keying and unkeying: the radio first, then the state that says it is keyed, the THIS panel and
// the answer to the peer(s). The answer may wait for a send lock: a playout that starts for the key
// meanwhile must find the PTT bit already out.
void ChangePtt(bool on) {
    DriveRadio(on, on ? "SetPTTOn: pOut32Func ERROR" : "SetPTTOff: pOut32Func ERROR");
    TXOn = on ? 1 : 0;
    LastPttTime = platform::MonotonicNow();
    ShowTx();
    TellPeersPtt(on ? AnswerPttOn : AnswerPttOff, on ? "SetPTTOn" : "SetPTTOff");
}

// The client's send, under the link's ClientSendLock; the lock is left before any reconnection,
// which waits with the event loop running. An inactive connection sends nothing and counts as a
// success.
bool SendClientByte(TransmitLink& link, uint8_t c) {
    platform::CriticalSectionGuard sending(link.ClientSendLock());
    try {
        if (link.ClientConnected() && link.ClientLinkUp()) return link.SendClientCommand(c) == 1;
    } catch (...) {
        CliLog("SendPTTOn: CliSendBuf Error!");
        return false;
    }
    return true;
}

void MuteChanged() {
    if (RadioView* view = CurrentRadioView()) view->MuteChanged();
}

}  // namespace

bool SendPTTOn(uint8_t c) {
    TransmitLink* link = CurrentTransmitLink();
    if (link == nullptr) return false;
    bool ok = true;
    if (ServerMode) {
        if (!link->ServerLinkUp()) return false;
        try {
            link->SendServerCommand(c, [&ok](bool sent) { return ok = sent; });
        } catch (...) {
            SrvLog("SendPTTOn: SrvSendBuf Error!");
            ok = false;
        }
    } else {
        if (!link->ClientLoggedIn() || !link->ClientLinkUp()) return false;
        ok = SendClientByte(*link, c);
    }
    if (ok) return true;
    LinkLostAfterFailure(*link, "SendPTTOn");
    return false;
}

void SetPTTOn() { ChangePtt(true); }
void SetPTTOff() { ChangePtt(false); }

void KeyForPeer() { OwnerRemotePtt(true); }
void ReleaseForPeer() { OwnerRemotePtt(false); }

void HoldPTT(bool on) {
    ThisPttHeld = on ? 1 : 0;
    OwnerThisPtt(on);
}

void ReleasePttForStop() {
    ThisPttHeld = 0;
    OwnerStop();
}

void SetScrollLockPTT(bool on) {
    if (on == ((ScrollLockState & 1) != 0)) return;
    platform::PressScrollLockKey();
    DelayMs(10);
    platform::ProcessMessages();
    platform::ReleaseScrollLockKey(on);
    platform::ProcessMessages();
    ScrollLockState ^= 1;
}

void F1Click() { PulseFLine({1, 2, "F1Click: pOut32Func ERROR"}); }
void F2Click() { PulseFLine({2, 4, "F2Click: pOut32Func ERROR"}); }
void F3Click() { PulseFLine({3, 8, "F3Click: pOut32Func ERROR"}); }

void SetOutOn() {
    AudioSendEnabled = 0;
    MuteChanged();
    SendPTTOn(AnswerOutOn);
}

void SetOutOff() {
    AudioSendEnabled = 1;
    MuteChanged();
    SendPTTOn(AnswerOutOff);
}

void ToggleOut() {
    if (AudioSendEnabled) SetOutOn();
    else SetOutOff();
}

void ReleasePttOfLostLink() { OwnerLinkLost(); }
