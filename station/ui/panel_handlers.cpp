// The window's handlers of the REMOTE and THIS panels, the manual transmission buttons and the
// status tick: the routines of the radio interface do the work, the window shows what they give.
// The announcement and replay buttons do nothing yet.
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>

#include "platform/gui.h"
#include "platform/message_box.h"
#include "station/audio/capture.h"
#include "station/audio/playout.h"
#include "station/audio/playout_queue.h"
#include "station/audio/transmission.h"
#include "station/audio/vox.h"
#include "station/net/command_codes.h"
#include "station/net/tcp_link.h"
#include "station/net/udp_link.h"
#include "station/radio/ptt.h"
#include "station/radio/radio_view.h"
#include "station/radio/receive_control.h"
#include "station/radio/status_tick.h"
#include "station/settings.h"
#include "station/ui/main_form.h"

namespace {

// The THIS panel as the radio routines change it. Each change reads the state when it runs on the
// GUI thread, so changes handed over from several threads end in the latest state.
class FormRadioView final : public RadioView {
public:
    void TxChanged() override {
        OnGui([](TForm1& form) { form.ThisTXText->setVisible(TXOn != 0); });
    }
    void FLineShown(int line) override {
        OnGui([line](TForm1& form) {
            form.ThisF1Label->setVisible(line == 1);
            form.ThisF2Label->setVisible(line == 2);
            form.ThisF3Label->setVisible(line == 3);
        });
    }
    void MuteChanged() override {
        OnGui([](TForm1& form) {
            const bool muted = AudioSendEnabled == 0;
            form.ThisMicBtn->setText(muted ? QStringLiteral(" OUT   ON") : QStringLiteral(" OUT  OFF"));
            form.ThisMicLabel->setText(muted ? QStringLiteral("X") : QStringLiteral("~"));
            form.ThisMicLabel->setStyleSheet(muted ? QStringLiteral("color: red; font-weight: bold;")
                                                   : QStringLiteral("color: green; font-weight: bold;"));
        });
    }

private:
    template <typename Fn>
    static void OnGui(Fn fn) {
        platform::RunOnGui([fn] {
            if (Form1 != nullptr) fn(*Form1);
        });
    }
};

void SwapManualButtons(TForm1& form, bool running) {
    form.Button4->setEnabled(!running);
    form.Button5->setEnabled(running);
}

void ShowDiagnostics(TForm1& form) {
    if (SamplesRecorded > 1000000) SamplesRecorded = 1000000;
    const std::pair<QLabel*, long long> values[] = {
        {form.StaticText1, SamplesRecorded.load()},       {form.StaticText2, InBuf.load()},
        {form.StaticText3, AllocBuff.load()},             {form.StaticText4, InputLevel.load()},
        {form.StaticText5, LptRxData.load()},             {form.StaticText6, OutAllocatedBuffers.load()},
        {form.StaticText7, OutFreeSlots.load()},          {form.StaticText8, OutQueuedSlots.load()},
    };
    for (const auto& [label, value] : values) label->setText(QString::number(value));
}

void ShowMeters(TForm1& form, const MeterReading& m) {
    if (form.OptionsPanel->isVisible()) {
        form.TrackBar2->setValue(m.trackLevel);
        form.TrackBar10->setValue(m.trackLevel);
    }
    form.VolBar->setValue(m.volBar);
    form.LevelBar->setValue(m.levelBar);
    if (m.memoryBar >= 0) form.MemoryBar->setValue(m.memoryBar);
}

void ShowLinkState(TForm1& form, bool linked) {
    form.MicBtn->setEnabled(linked);
    form.MicLabel->setEnabled(linked);
    const bool manualPtt = RXMode == 1 || RXMode == 3;
    if (linked) {
        if (manualPtt)
            for (QWidget* w : std::initializer_list<QWidget*>{form.PTTBtn, form.Button4, form.Button5}) w->setEnabled(true);
    } else {
        form.StatusPanels[1]->setText(QStringLiteral("DisConnected"));
        // After the first link a transmission can still be made: it is kept for later delivery.
        if (NoUdpLink)
            for (QWidget* w : std::initializer_list<QWidget*>{form.PTTBtn, form.Button4, form.Button5}) w->setEnabled(false);
    }
    const bool fLines = linked && FControlEnabled;
    for (QWidget* w : std::initializer_list<QWidget*>{form.F1Btn, form.F2Btn, form.F3Btn}) w->setEnabled(fLines);
}

}  // namespace

void InstallRadioView() {
    static FormRadioView view;
    SetRadioView(&view);
}


// The "PTT  START" button: starts a manual transmission to the peer.
void TForm1::Button4Click() {
    if (StartManualTransmission()) SwapManualButtons(*this, true);
}

// The "PTT  STOP" button: ends the manual transmission.
void TForm1::Button5Click() {
    if (StopManualTransmission()) SwapManualButtons(*this, false);
}

// A press on the REMOTE panel's PTT: keys the peer's radio and transmits to it, VOX held off.
void TForm1::PTTBtnMouseDown() {
    SavedVoxOn = VoxOn.load();
    VoxOn = 0;
    SendPTTOn(R_COMMAND_ABON_PTT_ON);
    StartACMRec();
}

// The release of the REMOTE panel's PTT: ends the transmission and gives VOX back.
void TForm1::PTTBtnMouseUp() {
    EndTransmission();
    VoxOn = SavedVoxOn.load();
}

// Presses on the REMOTE panel's F1, F2 and F3: pulse the peer's F lines.
void TForm1::F1BtnMouseDown() { SendPTTOn(R_COMMAND_F1); }
void TForm1::F2BtnMouseDown() { SendPTTOn(R_COMMAND_F2); }
void TForm1::F3BtnMouseDown() { SendPTTOn(R_COMMAND_F3); }

// The REMOTE panel's OUT button: asks the peer to mute or unmute its outgoing audio.
void TForm1::MicBtnClick() {
    // The caption changes only when the peer's answer comes.
    SendPTTOn(MicBtn->text() == QStringLiteral(" OUT  OFF") ? R_COMMAND_OUT_ON : R_COMMAND_OUT_OFF);
}

// The CALL button: asks the peer to sound its call signal, and beeps here once that is sent.
void TForm1::CallBtnClick() {
    if (!SendPTTOn(R_COMMAND_CALL)) return;
    platform::Beep();
    DelayMs(500);
}

// A press on the THIS panel's PTT: keys the local radio and holds it.
void TForm1::ThisPTTBtnMouseDown() { HoldPTT(true); }

// The release of the THIS panel's PTT: unkeys the local radio.
void TForm1::ThisPTTBtnMouseUp() { HoldPTT(false); }

// Presses on the THIS panel's F1, F2 and F3: pulse the local F lines.
void TForm1::ThisF1BtnMouseDown() { F1Click(); }
void TForm1::ThisF2BtnMouseDown() { F2Click(); }
void TForm1::ThisF3BtnMouseDown() { F3Click(); }
// The THIS panel's OUT button: mutes or unmutes this station's outgoing audio.
void TForm1::ThisMicBtnClick() { ToggleOut(); }

// The status tick (InfoTimer1, 100 ms): receive control, meters, link picture, playout watchdog.
void TForm1::InfoTimer1Timer() {
    PollReceiveControl();
    if (MsgPanel->isVisible()) ShowDiagnostics(*this);
    MeterReading meters;
    if (MeterStep(ServerMode ? UdpLink1 != 0 : UdpLink2 != 0, meters)) ShowMeters(*this, meters);
    ThisRXText->setVisible(Recording != 0);
    StaticText11->setVisible(Recording != 0);
    ShowLinkState(*this, FillStatusBar());
    PlayoutWatchdog();
    FollowReception();
    if (ManualLimitStep()) SwapManualButtons(*this, false);
}
