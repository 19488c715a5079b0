// GO: the whole installation in one pass on the GUI thread. Its waits do not run the event loop,
// so clicks made meanwhile are handled when it has ended.
#include <QCheckBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>

#include "installer/archive.h"
#include "installer/file_ops.h"
#include "installer/install_form.h"
#include "installer/install_log.h"
#include "installer/installer_globals.h"
#include "installer/removal.h"
#include "installer/shortcuts.h"
#include "platform/files.h"
#include "platform/gui.h"
#include "platform/message_box.h"

namespace {

constexpr uint32_t PauseMs = 300;

std::string Text(int n) { return LangLoader->GetWrd(n, LangLoader->Choosed); }

void PauseAndAdvance() {
    platform::SleepMs(PauseMs);
    Form1->Advance();
}

void FailureBox() {
    InstallLog(Text(33));
    platform::MessageBox(Text(33), Text(34), platform::MsgButtons::Ok, platform::MsgIcon::Stop);
}

// Copies one of the manual's subfolders, entry by entry; s gathers the copy results.
void CopyManualFolder(const std::string& subfolder, int& s) {
    const std::string target = PathOf(InstallDir, ManualFolderName + subfolder);
    if (!platform::DirectoryExists(target) && !platform::ForceDirectories(target)) {
        InstallLog(Text(30));
        return;
    }
    const std::string source = PathOf(StartDir, ManualFolderName + subfolder);
    for (const platform::DirEntry& entry : platform::ListDirectory(source))
        s += CopyOneFile(PathOf(source, entry.name), PathOf(target, entry.name));
}

void CopyManual() {
    const std::string manual = PathOf(InstallDir, "\\MANUAL");
    if (!platform::DirectoryExists(manual) && !platform::ForceDirectories(manual)) {
        InstallLog(Text(29));
        return;
    }
    int s = 0;
    s += CopyOneFile(PathOf(StartDir, ManualFolderName + ManualPageRu), PathOf(InstallDir, ManualFolderName + ManualPageRu));
    CopyManualFolder(ManualFolderRu, s);
    s += CopyOneFile(PathOf(StartDir, ManualFolderName + ManualPageEn), PathOf(InstallDir, ManualFolderName + ManualPageEn));
    CopyManualFolder(ManualFolderEn, s);
    if (s != 0) InstallLog("Manual files copy error...");
}

void CreateShortcuts() {
    const std::string page = ManualFolderName + (LangLoader->Choosed == 1 ? ManualPageEn : ManualPageRu);
    const std::string manualTarget = PathOf(InstallDir, page);
    const std::string manualFolder = PathOf(InstallDir, "\\MANUAL");
    const std::string manualIcon = PathOf(InstallDir, "\\rel_top3.ico");
    const std::string program = PathOf(InstallDir, "\\" + StationProgramName);
    const std::string programIcon = PathOf(InstallDir, "\\rel_top2.ico");
    if (!CreateDesktopShortcut(manualFolder, manualTarget, ManualShortcutName, manualIcon, "", UseCommonFolders))
        ++InstallErrors;
    if (!CreateMenuShortcut(manualFolder, manualTarget, ManualShortcutName, manualIcon, ShortcutFolderName, UseCommonFolders))
        ++InstallErrors;
    if (!CreateDesktopShortcut(InstallDir, program, ProgramShortcutName, programIcon, "", UseCommonFolders))
        ++InstallErrors;
    if (!CreateMenuShortcut(InstallDir, program, ProgramShortcutName, programIcon, ShortcutFolderName, UseCommonFolders))
        ++InstallErrors;
}

void CheckInstalledFiles() {
    const auto check = [](const std::string& name, int missing, int present) {
        const bool there = platform::FileExists(PathOf(InstallDir, "\\" + name));
        if (!there) ++InstallErrors;
        InstallLog(Text(there ? present : missing));
    };
    check(StationProgramName, 40, 41);
    check("icentr.dll", 42, 43);
    for (const char* name : {"\\KQ_en.txt", "\\KQ_ru.txt"}) {
        const bool there = platform::FileExists(PathOf(InstallDir, name));
        if (!there) ++InstallErrors;
        InstallLog(PathOf(InstallDir, name) + (there ? " ... ОК " : " ... ОШИБКА "));
    }
}

// The memo's lines, each ended by CR LF, replace the log file on the desktop.
bool SaveLogFile(const std::string& path) {
    const QStringList lines = Form1->Mebtor1->toPlainText().split(QLatin1Char('\n'));
    std::string text;
    for (const QString& line : lines) text += line.toStdString() + "\r\n";
    return platform::SaveFileReplacing(path, text, 0644) == platform::SaveResult::Saved;
}

void FinishInstallation() {
    platform::SleepMs(PauseMs);
    Form1->ProgressBar1->setValue(100);
    Form1->ProgressBar1->repaint();
    InstallLog(Text(52));
    // Without a desktop the log would go to the root folder: it stays on screen instead.
    const std::string logFile = DesktopDir.empty() ? std::string() : PathOf(DesktopDir, "KQInstall.log");
    if (!logFile.empty() && SaveLogFile(logFile)) InstallLog(Text(53) + logFile);
    else InstallLog("Log file write error  " + (logFile.empty() ? std::string("(no desktop folder)") : logFile));
    Form1->BitBtn2->setEnabled(true);
}

}  // namespace

void TForm1::BitBtn1Click() {
    AgreementShown = false;
    Mebtor1->clear();
    BitBtn1->setEnabled(false);
    ResolveSpecialFolders();
    if (TestDirWrite(CommonProgramsDir) == 0 && TestDirWrite(CommonDesktopDir) == 0) UseCommonFolders = 1;
    InstallErrors = 0;
    CheckBox1->hide();
    CheckBox1->setEnabled(false);
    InstallLog("START DIRECTORY = " + StartDir);
    platform::MessageBox(Text(8) + "\n\r" + Text(9), Text(7), platform::MsgButtons::Ok, platform::MsgIcon::Stop);
    ProgressBar1->show();
    BitBtn1->setEnabled(false);
    BitBtn2->setEnabled(false);
    InstallLog(Text(64));
    Advance();
    InstallLog(Text(10));
    PauseAndAdvance();
    InstallLog(Text(11));

    // Without a data folder or a desktop the installation would land under the root folder.
    if (CommonAppDataDir.empty() || DesktopDir.empty()) {
        InstallDir.clear();
        FailureBox();
        FinishInstallation();
        return;
    }
    InstallDir = PathOf(CommonAppDataDir, InstallFolderName);
    int n = CountInstalledFiles();
    PauseAndAdvance();

    if (n > 0) {
        std::string question = Text(12) + "\n";
        if (n < 4) question += Text(13) + " \n";
        question += Text(14) + "\n";
        if (platform::MessageBox(question, Text(15), platform::MsgButtons::OkCancel, platform::MsgIcon::Question) ==
            platform::MsgOk) {
            InstallLog(Text(20));
            PauseAndAdvance();
            RemoveInstallation();
            std::string line = Text(21);
            n = CountInstalledFiles();
            if (n > 0) line += Text(22);
            InstallLog(line);
        }
    }
    PauseAndAdvance();

    const std::string question = Text(n == 0 ? 24 : 25) + ".\n\r " + Text(26);
    if (platform::MessageBox(question, Text(27), platform::MsgButtons::OkCancel, platform::MsgIcon::Question) !=
        platform::MsgOk) {
        FinishInstallation();
        return;
    }
    InstallLog(Text(28));
    PauseAndAdvance();

    const int r = ExtractArchive(PathOf(StartDir, "\\DIST\\KQdemo.ar"), InstallDir);
    CopyManual();
    if (r != 0) {
        InstallLog(std::to_string(r) + Text(31));
    } else {
        const bool entered = platform::ChangeToFolder(InstallDir);
        const int t = TestDirWrite(InstallDir);
        if (!entered || t != 0) {
            InstallLog(std::to_string(t) + Text(32));
            InstallFailed = 1;
        }
    }
    if (InstallFailed == 1) {
        RemoveInstallation();
        FailureBox();
    } else {
        platform::ChangeToFolder(InstallDir);
        InstallLog(Text(35));
        PauseAndAdvance();
        CreateShortcuts();
    }

    PauseAndAdvance();
    InstallLog(Text(36) + std::to_string(InstallErrors));
    InstallLog(Text(37));
    platform::SleepMs(PauseMs);
    InstallErrors = 0;
    CheckInstalledFiles();
    if (InstallErrors == 0) {
        InstallLog(Text(48));
        InstallLog(Text(49));
        platform::ShowMessage(Text(48) + " \n\r " + Text(49));
    } else {
        InstallLog(Text(50) + std::to_string(InstallErrors) + Text(51));
        platform::ShowMessage(Text(50) + " \n\r " + std::to_string(InstallErrors) + Text(51));
    }
    FinishInstallation();
}
