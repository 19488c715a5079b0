/*
 * Adapts the main window, the PTT line and the peer link to the PlayerSurroundings interface. Each
 * override either forwards to a free function or touches Form1's widgets. WindowPlayerSurroundings
 * hands out a single function-local static instance.
 */
#include "station/ui/player_surroundings.h"

#include <QAction>
#include <QLabel>

#include "station/audio/audio_hooks.h"
#include "station/net/command_codes.h"
#include "station/net/transmit_peer.h"
#include "station/radio/ptt.h"
#include "station/ui/info_panel.h"
#include "station/ui/main_form.h"

namespace {

class WindowSurroundings final : public PlayerSurroundings {
public:
    // The peer counts as muted only while the window exists and MicLabel shows "X".
    bool PeerMuted() override { return Form1 != nullptr && Form1->MicLabel->text() == "X"; }
    void SendPeerMute(bool on) override { SendPTTOn(on ? R_COMMAND_OUT_ON : R_COMMAND_OUT_OFF); }
    void SendPeerAdvPlaying(bool on) override { SendPTTOn(on ? R_ADV_PLAY_ON : R_ADV_PLAY_OFF); }
    void HoldRadio(bool on) override { HoldPTT(on); }
    // Turning this off only greys the label and never hides it, so once shown it stays visible.
    void ShowAdvPlaying(bool on) override {
        if (Form1 == nullptr) return;
        Form1->ThisAdvLabel->setEnabled(on);
        if (on) Form1->ThisAdvLabel->show();
    }
    void EnableMainMenu(bool on) override {
        // The leading :: reaches the free EnableMainMenu rather than this member of the same name,
        // which would call itself.
        if (on) ::EnableMainMenu();
        else DisableMainMenu();
    }
};

}  // namespace

PlayerSurroundings& WindowPlayerSurroundings() {
    // It is built on the first call, and every later call returns the same object.
    static WindowSurroundings surroundings;
    return surroundings;
}
