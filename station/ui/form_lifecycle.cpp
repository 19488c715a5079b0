// The window's creation and close, EXIT and "Reset program".
#include <QAction>
#include <QLabel>
#include <QTimer>

#include "common/lang_loader.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/gui.h"
#include "station/options/identity.h"
#include "station/ui/lifecycle.h"
#include "station/net/link.h"
#include "station/net/tcp_link.h"
#include "station/net/udp_link.h"
#include "station/relay_globals.h"
#include "station/settings.h"
#include "station/ui/info_panel.h"
#include "station/ui/lang_captions.h"
#include "station/audio/buffers.h"
#include "station/log.h"
#include "station/text_helpers.h"
#include "station/ui/main_form.h"
#include "station/options/options_file.h"
#include "station/special_folders.h"

namespace {

// Deletes the files of "LOG" older than 30 days; folder entries are counted but kept.
void DeleteOldLogs() {
    const double limit = platform::Now() - 30.0;
    int count = 0;
    int errors = 0;
    for (const platform::DirEntry& entry : platform::ListDirectory("LOG")) {
        try {
            if (entry.modified >= limit) continue;
            ++count;
            const std::string path = platform::JoinPath("LOG", entry.name);
            if (platform::FileExists(path)) platform::DeleteFile(path);
        } catch (...) {
            ++errors;
        }
    }
    MemoLog("LOG files Deleted: " + std::to_string(count) + " / with errors: " + std::to_string(errors));
}

std::string Text(int n) { return LangLoader->GetWrd(n, LangLoader->Choosed); }

}  // namespace

// The window's creation: opens the logs, reads the identity and the options, and starts the work.
void TForm1::FormCreate() {
    // A close that comes while the start-up's boxes are open waits for FormCreate to end.
    LifecycleScope busy;
    StaticText11->setStyleSheet("color: white; font-weight: bold; background: red;");
    // The critical sections are static objects, ready before the first line is logged.
    if (!platform::DirectoryExists("LOG")) platform::CreateDir("LOG");
    SplitNow();
    const std::string stamp = DateParts[0] + DateParts[1] + DateParts[2] + DateParts[3] + DateParts[4];
    OpenStationLogs(stamp);
    DeleteOldLogs();
    GetSpecialFolders();
    ReadStationIdentity();
    FillPasswordTable();
    StaticText9->setText(QString());
    SetDefaultSettings();
    ReadOptions();
    AdvLabel->setVisible(OwnAdvOn != 0);
    ThisAdvLabel->setVisible(PeerAdvOn != 0);
    ApplyLangCaptions();
    // Nothing starts once a close was asked for; the held close follows at the end of this scope.
    if (CloseRequested) return;
    BeginWork(false);
}

// The window's closing: stops the work and the timers, then frees the buffers.
void TForm1::FormClose() {
    ShowInfoPanel(Text(23), Text(22), false, false);
    MemoLog("Attempt to close program");
    if (UdpThreadRun && WorkRunning) FinishWork();
    ShowInfoPanel(Text(23), Text(22), false, false);
    // Nothing may tick or arrive once the buffers are gone.
    for (QTimer* timer : {InfoTimer1, Link->Timer1, Link->Timer2, Link->Timer3, Link->Timer4, Link->Timer5})
        timer->stop();
    DestroyRelayBuffers();
}

// The EXIT menu item: no playback may start any more, and the window closes.
void TForm1::N14Click() {
    PlayAllowed = 0;
    close();
}

// The "Reset program" menu item: stops and restarts the station's work, or says why it cannot.
void TForm1::N_ResetprogramClick() {
    LifecycleScope busy;
    if (UdpLink1 && UdpThreadRun) {
        ShowInfoPanel(Text(23), Text(22), false, false);
        if (WorkRunning) FinishWork();
        DelayMs(500);
        platform::SleepMs(100);
        BeginWork();
        HideInfoPanel();
    } else {
        ShowInfoPanel(Text(24), "", false, true);
    }
}
