#include "station/ui/lifecycle.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "platform/clock.h"
#include "platform/gui.h"
#include "platform/keyboard/keyboard.h"
#include "station/options/identity.h"
#include "station/audio/announcements.h"
#include "station/audio/audio_hooks.h"
#include "station/audio/capture.h"
#include "station/audio/playout.h"
#include "station/audio/sound_log.h"
#include "station/audio/vox.h"
#include "station/net/link.h"
#include "station/net/tcp_link.h"
#include "station/net/transmit_peer.h"
#include "station/net/udp_link.h"
#include "station/radio/ptt.h"
#include "station/radio/receive_control.h"
#include "station/radio/reception_keying.h"
#include "station/relay_globals.h"
#include "station/settings.h"
#include "station/ui/info_panel.h"
#include "station/ui/lang_captions.h"
#include "station/log.h"
#include "station/ui/main_form.h"
#include "station/ui/player_surroundings.h"
#include "station/options/options_file.h"
#include "station/radio/port_library.h"

#include "common/lang_loader.h"

std::atomic<int32_t> LifecycleBusy{0};
std::atomic<uint8_t> CloseRequested{0};
std::atomic<uint8_t> InFormClose{0};
std::atomic<uint8_t> CloseDone{0};

LifecycleScope::LifecycleScope() { ++LifecycleBusy; }

LifecycleScope::~LifecycleScope() {
    if (--LifecycleBusy == 0 && CloseRequested && Form1 != nullptr && !InFormClose)
        QTimer::singleShot(0, Form1, [] { if (Form1 != nullptr) Form1->close(); });
}

void ResetLifecycleState() {
    LifecycleBusy = 0;
    CloseRequested = 0;
    InFormClose = 0;
    CloseDone = 0;
    mhhook = 0;
    hhook = 0;
    ResetLifeCycleFlags();
}

namespace {

void ApplyStayOnTop() {
    const bool onTop = StayOnTop != 0;
    if (Form1->windowFlags().testFlag(Qt::WindowStaysOnTopHint) == onTop) return;
    const bool visible = Form1->isVisible();
    Form1->setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    if (visible) Form1->show();
}

// Client auto-connect: waits in the animated connection panel until the login or STOP ends it.
void AutoConnectAndWait() {
    // A login that cannot succeed would make the server drop every peer: no attempt without a password.
    if (!StationPasswordValid()) {
        ReportError(NoStationPasswordText);
        return;
    }
    Form1->setCursor(Qt::WaitCursor);
    DelayMs(50);
    CliAutoReconnect = 1;
    ReconnectAttempts = 0;
    CloseClientSocket();
    CliLoggedIn = 0;
    CliAnswerPending = 0;
    CliReadReady = 1;
    DelayMs(30);
    ReconnectHost = ServerIP;
    InfoPanelPurpose = 1;
    StartClientConnection();
    BeginWorkWaiting = 1;
    // A close asked for before the wait began ends it at once, as STOP would; the panel's own start
    // would clear a stop flag set here, so the wait is not entered at all.
    if (CloseRequested) Form1->InfoBtn1Click();
    else ShowInfoPanel(LangLoader->GetWrd(63, LangLoader->Choosed), "IP: " + ReconnectHost, true, true);
    BeginWorkWaiting = 0;
    DelayMs(50);
}

// The voice path reports errors and reaches the link through these. A report is always handed to
// the GUI thread and never waited for: the capture never waits out the report's 2 s, and the
// playout and decoder paths report while they hold their locks, also on the GUI thread.
void InstallAudioHooks() {
    SetAudioErrorReporter([](const std::string& text) { platform::RunOnGui([text] { ReportError(text); }); });
    SetTransmitLink(&NetTransmitLink());
    SetPlayerSurroundings(&WindowPlayerSurroundings());
    InstallReceptionKeying();
    InstallSoundDeviceLog();
}

}  // namespace

void BeginWork(bool rereadOptions) {
    LifecycleScope busy;
    ApplyLangCaptions();
    Form1->repaint();
    DisableMainMenu();
    for (QAction* item : {Form1->N2, Form1->N8, Form1->N21}) item->setEnabled(true);
    Form1->DisablePeerControls();
    ScrollLockState = platform::GetScrollLockState();
    if (!Form1->MsgPanel->isVisible() && !Form1->OptionsPanel->isVisible()) Form1->SetFormWidth(611);
    ApplyStayOnTop();
    ReconnectHost = ServerIP;
    Form1->Edit1->setText(QString::fromStdString(ServerIP));
    ClearPeerTable();

    if (ServerMode || StayServerOn) {
        SrvLog("Opening SERVER");
        if (OpenServerSocket()) {
            DelayMs(100);
        } else if (ServerMode) {
            // A server that cannot listen starts nothing more: no devices, hooks or threads. The
            // menu is given back, so that Options can change the port and EXIT can end the station.
            FillStatusBar();
            EnableMainMenu();
            return;
        }
        // A client whose own listener failed goes on as a client alone.
    }
    if (!ServerMode && AutoConnect) AutoConnectAndWait();
    // A close that came during the start so far: nothing more is started, the held close follows.
    if (CloseRequested) return;

    if (RXMode == 4) {
        if (!InstallMouseHook()) SrvLog("MouseProc mhhook ERROR");
    } else if (RXMode == 5) {
        if (!InstallKeyboardHook()) SrvLog("KeyboardProc hhook ERROR");
    }
    Form1->MicBtn->setEnabled(true);
    Form1->MicLabel->setEnabled(true);
    VoxOn = RXMode == 1 ? 1 : 0;
    const bool manualPtt = RXMode == 1 || RXMode == 3;
    for (QWidget* w : std::initializer_list<QWidget*>{Form1->PTTBtn, Form1->Button5,
                       Form1->Button4})
        w->setEnabled(manualPtt);

    LoadPortLibrary();
    // The library starts the radio released. A keying asked for before it was loaded (a peer's
    // radio command during the connection wait) wrote nothing: the radio's state says so too, so
    // that the first reception keys it. The reception owner's key action is installed only below:
    // this is the one write outside it, of a state nothing has written.
    if (TXOn) SetPTTOff();
    InstallAudioHooks();
    OutInit();
    DelayMs(100);
    StartCapture();
    DelayMs(100);
    CheckAudioSettings();
    SrcFill = 0;
    SamplesRecorded = 0;
    StartEncoderStream();  // block-align plus start
    RecMode = WMU_RecordON;

    const int wsa = WinsockStartup(2, 2);
    if (wsa != 0) {
        CliLog("WSA Startup Error = " + std::to_string(wsa));
    } else {
        CliLog("WSA Startup OK");
        UdpThreadRun = 1;
        UdpThreadRun2 = 1;
        if (!StartUdpReadThread()) SrvLog("BeginWork: UdpReadThreadHandle ERROR");
        if (!StartUdpReadThread2()) SrvLog("BeginWork: UdpReadThreadHandle2 ERROR");
    }
    FillStatusBar();

    Form1->InfoTimer1->start();
    WorkRunning = 1;
    for (QLabel* label : {Form1->ThisAdvLabel, Form1->AdvLabel}) {
        label->hide();
        label->setEnabled(false);
    }
    // After a failed save the file holds older settings than those just applied.
    if (rereadOptions && !OptionsUnsaved) ReadOptions();
    PlayAllowed = 1;
    SetOutOff();
    Form1->AdvLabel->setVisible(OwnAdvOn != 0);
    Form1->ThisAdvLabel->setVisible(PeerAdvOn != 0);
    LastFinishTime = LastAdvTime = LastPttTime = platform::MonotonicNow();
    EnableMainMenu();
}

void FinishWork() {
    LifecycleScope busy;
    DisableMainMenu();
    MemoLog("Attempt to FinishWork");
    Form1->InfoTimer1->stop();
    PlayAllowed = 0;
    DelayMs(50);
    VoxOn = 0;
    Recording = 0;
    RemoveHooks();
    mhhook = 0;
    hhook = 0;
    MouseEvent = 2;
    KeyEvent = 12;
    DelayMs(100);
    // Unkeyed while the port library is still there to write the port.
    ReleasePttForStop();
    ReleasePortLibrary();
    RequestRecordOff();
    DelayMs(800);
    FinishACMRec();
    DelayMs(800);

    try {
        CliLoggedIn = 0;
        CliTimerAllowed = 0;
        StopCliTimer();
        CliAutoReconnect = 0;
        UDPCloseSocket2();
        Form1->Link->Timer3->stop();
        CloseClientSocket();
        DelayMs(1000);
        TCPServerReset();
    } catch (...) {
    }
    DelayMs(100);
    platform::SleepMs(20);
    CloseServerSocket();

    // Also after a failed open: the playout thread and whatever did open are released.
    OutFinish();
    DelayMs(100);
    platform::SleepMs(20);

    try {
        if (UdpLink1) UDPCloseSocket1();
        if (UdpLink2) UDPCloseSocket2();
        WinsockCleanup();
        UdpThreadRun = 0;
        UdpThreadRun2 = 0;
        platform::SleepMs(50);
        // Each thread is waited for with a bound; none is ever killed.
        JoinUdpThreads();
    } catch (...) {
        CliLog("FormClose: UDP Close ERROR!");
    }
    WorkRunning = 0;
}
