// GO: the whole installation in one pass on the GUI thread. Its waits do not run the event loop,
// so clicks made meanwhile are handled when it has ended.
#include <QCheckBox>
#include <QDir>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>

#include <string>
#include <vector>

#include "installer/archive.h"
#include "installer/failure_boxes.h"
#include "installer/file_ops.h"
#include "installer/install_form.h"
#include "installer/install_log.h"
#include "installer/installer_globals.h"
#include "installer/laid_down.h"
#include "installer/removal.h"
#include "installer/shortcuts.h"
#include "installer/standard_folders.h"
#include "platform/files.h"
#include "platform/gui.h"
#include "platform/message_box.h"

namespace {

constexpr uint32_t PauseMs = 300;

// Texts beyond the design's 64 in the installer's language files.
constexpr int IncompleteText = 65;      // the final report's first line when anything failed
constexpr int ManualMissingText = 66;   // an item of it: the manual is not complete
constexpr int InFolderText = 67;        // the install question: " in the folder "
constexpr int MenuOnlyText = 68;        // the final report without a desktop folder
constexpr int ExitRemovesText = 69;     // the final report after a failed installation
constexpr int NoDesktopLogText = 70;    // log line: no desktop folder, no desktop shortcuts
constexpr int TakenBackText = 73;       // log line: what the failed installation laid down is gone
constexpr int ExitKeepsText = 74;       // the final report when only the manual or shortcuts failed
constexpr int LogNotSavedText = 75;     // the log file could be written nowhere
constexpr int MenuPointerText = 76;     // the final report: start the station from the menu

std::string Text(int n) { return LangLoader->GetWrd(n, LangLoader->Choosed); }

// What the installation could not do, one line each for the log and the final report.
std::vector<std::string> Shortfalls;

void PauseAndAdvance() {
    platform::SleepMs(PauseMs);
    Form1->Advance();
}

std::string Joined(const std::vector<std::string>& items, const std::string& separator) {
    std::string text;
    for (const std::string& item : items) text += (text.empty() ? "" : separator) + item;
    return text;
}

// Copies one of the manual's subfolders, entry by entry; s gathers the copy results. False when
// the target folder cannot be had.
bool CopyManualFolder(const std::string& subfolder, int& s, FailureBoxes& boxes) {
    const std::string target = PathOf(InstallDir, ManualFolderName + subfolder);
    if (MakeOwnFolder(target) != OwnFolder::Ready) {
        InstallLog(Text(30));
        return false;
    }
    const std::string source = PathOf(StartDir, ManualFolderName + subfolder);
    for (const platform::DirEntry& entry : platform::ListDirectory(source))
        s += CopyOneFile(PathOf(source, entry.name), PathOf(target, entry.name), &boxes);
    return true;
}

// The manual goes only into the install folder itself and folders of its own, never through a link.
// Files that cannot be copied give a few boxes and one summary; the log names each with its cause.
void CopyManual() {
    const std::string manual = PathOf(InstallDir, "\\MANUAL");
    if (MakeOwnFolder(InstallDir) != OwnFolder::Ready || MakeOwnFolder(manual) != OwnFolder::Ready) {
        InstallLog(Text(29));
        Shortfalls.push_back(Text(ManualMissingText));
        return;
    }
    int s = 0;
    FailureBoxes boxes("Files of the manual not copied");
    s += CopyOneFile(PathOf(StartDir, ManualFolderName + ManualPageRu), PathOf(InstallDir, ManualFolderName + ManualPageRu), &boxes);
    bool folders = CopyManualFolder(ManualFolderRu, s, boxes);
    s += CopyOneFile(PathOf(StartDir, ManualFolderName + ManualPageEn), PathOf(InstallDir, ManualFolderName + ManualPageEn), &boxes);
    folders = CopyManualFolder(ManualFolderEn, s, boxes) && folders;
    boxes.ShowSummary();
    for (const std::string& line : boxes.Texts()) InstallLog(line);
    if (s != 0) InstallLog("Manual files copy error...");
    if (s != 0 || !folders)
        Shortfalls.push_back(Text(ManualMissingText) + (boxes.FirstCause().empty() ? "" : " (" + boxes.FirstCause() + ")"));
}

// Shortcuts for what is installed only: an entry that points at a missing file is none. Each one
// that fails is counted and named by its file.
std::vector<std::string> CreateShortcuts() {
    const std::string page = ManualFolderName + (LangLoader->Choosed == 1 ? ManualPageEn : ManualPageRu);
    const std::string manualTarget = PathOf(InstallDir, page);
    const std::string manualFolder = PathOf(InstallDir, "\\MANUAL");
    const std::string manualIcon = PathOf(InstallDir, "\\rel_top3.ico");
    const std::string program = PathOf(InstallDir, "\\" + StationProgramName);
    const std::string programIcon = PathOf(InstallDir, "\\rel_top2.ico");
    const bool desktop = !DesktopDir.empty();
    if (!desktop) InstallLog(Text(NoDesktopLogText));
    // Files seen through a link in the place of the install folder or the manual's folder are not
    // installed ones.
    const bool ownFolder = !platform::IsSymbolicLink(InstallDir);
    std::vector<std::string> failed;
    bool menu = false;
    const auto make = [&](const std::string& folder, const std::string& target, const std::string& name,
                          const std::string& icon) {
        if (!ownFolder || platform::IsSymbolicLink(folder) || !platform::FileExists(target)) return;
        if (desktop && !CreateDesktopShortcut(folder, target, name, icon, "", UseCommonFolders))
            failed.push_back(DesktopShortcutFile(name, "", UseCommonFolders));
        if (CreateMenuShortcut(folder, target, name, icon, ShortcutFolderName, UseCommonFolders)) menu = true;
        else failed.push_back(MenuShortcutFile(name, ShortcutFolderName, UseCommonFolders));
    };
    make(manualFolder, manualTarget, ManualShortcutName, manualIcon);
    make(InstallDir, program, ProgramShortcutName, programIcon);
    if (menu && !CreateMenuFolderFiles(programIcon)) {
        std::vector<std::string> missing;
        for (const std::string& file : {MenuDirectoryFile(), MenuMergeFile()})
            if (!platform::FileExists(file)) missing.push_back(file);
        failed.push_back(Joined(missing, " + "));
    }
    InstallErrors += static_cast<int>(failed.size());
    return failed;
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

// The unpacking's result in the log: each entry that was not written, then the code and its cause.
void LogExtraction(int r, const ExtractReport& report) {
    for (const std::string& line : report.notWritten) InstallLog(line);
    if (r == 0) return;
    std::string line = std::to_string(r) + Text(31);
    if (!report.cause.empty()) line += " (" + report.cause + ")";
    InstallLog(line);
    Shortfalls.push_back(line);
}

// An earlier run's log is kept up to this size; a larger one is begun anew.
constexpr int64_t KeptLogBytes = 1 << 20;

// The memo's lines, each ended by CR LF, are added after what earlier runs saved there (an
// installation, then its removal by a later run), so that the file tells every run. A link in the
// log's place is not read: the log replaces it.
bool SaveLogFile(const std::string& path) {
    std::string text;
    const int64_t size = platform::FileSizeOf(path);
    if (size > 0 && size <= KeptLogBytes && !platform::IsSymbolicLink(path) && !platform::ReadWholeFile(path, text))
        text.clear();
    const QStringList lines = Form1->Mebtor1->toPlainText().split(QLatin1Char('\n'));
    for (const QString& line : lines) text += line.toStdString() + "\r\n";
    return platform::SaveFileReplacing(path, text, 0644) == platform::SaveResult::Saved;
}

// The log goes to the desktop; when there is none or it cannot take the file, to the user's data
// folder (beside the install folder, never inside it: EXIT or a later removal would take it), and
// last to the temporary folder. The path it was saved as, or empty.
std::string SaveLogSomewhere() {
    const std::string places[] = {DesktopDir, CommonAppDataDir, QDir::tempPath().toStdString()};
    for (const std::string& folder : places) {
        if (folder.empty() || !platform::DirectoryExists(folder)) continue;
        const std::string path = PathOf(folder, "KQInstall.log");
        if (SaveLogFile(path)) return path;
        InstallLog("Log file write error  " + path);
    }
    return std::string();
}

// The end: the report's lines in the log, the log saved, and the report in one box with the
// log's place. Without a report (a declined installation) no box is shown.
void Finish(const std::vector<std::string>& report, bool failed) {
    platform::SleepMs(PauseMs);
    Form1->ProgressBar1->setValue(100);
    Form1->ProgressBar1->repaint();
    for (const std::string& line : report) InstallLog(line);
    InstallLog(Text(52));
    const std::string logFile = SaveLogSomewhere();
    const std::string where = logFile.empty() ? Text(LogNotSavedText) : Text(53) + logFile;
    InstallLog(where);
    if (!report.empty()) {
        const std::string box = Joined(report, " \n\r ") + " \n\r " + where;
        if (failed) platform::MessageBox(box, Text(34), platform::MsgButtons::Ok, platform::MsgIcon::Stop);
        else platform::ShowMessage(box);
    }
    Form1->BitBtn2->setEnabled(true);
}

// Where the report may send the user to start the station: only to shortcuts that are there.
std::string StartPointer() {
    if (!platform::FileExists(MenuShortcutFile(ProgramShortcutName, ShortcutFolderName, UseCommonFolders)))
        return std::string();
    if (DesktopDir.empty()) return Text(MenuOnlyText);
    if (platform::FileExists(DesktopShortcutFile(ProgramShortcutName, "", UseCommonFolders))) return Text(49);
    return Text(MenuPointerText);
}

// The final report: complete, or incomplete with what is missing and what EXIT will do.
std::vector<std::string> Report() {
    if (InstallErrors != 0) Shortfalls.push_back(std::to_string(InstallErrors) + Text(51));
    const std::string pointer = InstallFailed == 1 ? std::string() : StartPointer();
    if (Shortfalls.empty()) return {Text(48), pointer};
    std::vector<std::string> lines = {Text(IncompleteText)};
    for (const std::string& item : Shortfalls) lines.push_back(" - " + item);
    if (!pointer.empty()) lines.push_back(pointer);
    lines.push_back(Text(InstallFailed == 1 ? ExitRemovesText : ExitKeepsText));
    return lines;
}

}  // namespace

void TForm1::BitBtn1Click() {
    AgreementShown = false;
    Mebtor1->clear();
    BitBtn1->setEnabled(false);
    Shortfalls.clear();
    ForgetLaidDown();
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

    // Without a data folder the installation would land under the root folder. Without a desktop
    // the station is installed with its menu entries only.
    if (CommonAppDataDir.empty()) {
        InstallDir.clear();
        Finish({Text(33)}, true);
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

    const std::string question = Text(n == 0 ? 24 : 25) + Text(InFolderText) + InstallDir + ".\n\r " + Text(26);
    if (platform::MessageBox(question, Text(27), platform::MsgButtons::OkCancel, platform::MsgIcon::Question) !=
        platform::MsgOk) {
        Finish({}, false);
        return;
    }
    InstallLog(Text(28));
    PauseAndAdvance();

    ExtractReport report;
    const int r = ExtractArchive(PathOf(StartDir, "\\DIST\\KQdemo.ar"), InstallDir, &report);
    CopyManual();
    LogExtraction(r, report);
    // The folder's own write test: a station that cannot write its options and logs there is not
    // installed at all. What this run laid down is taken back at once, and the report says why.
    if (r == 0) {
        const bool entered = platform::ChangeToFolder(InstallDir);
        std::string cause;
        const int t = TestDirWrite(InstallDir, &cause);
        if (!entered || t != 0) {
            const std::string line = std::to_string(t) + Text(32) + (cause.empty() ? "" : " (" + cause + ")");
            InstallLog(line);
            InstallFailed = 1;
            TakeBackLaidDown();
            InstallLog(Text(TakenBackText));
            Finish({Text(33), " - " + line}, true);
            return;
        }
    }
    platform::ChangeToFolder(InstallDir);
    InstallLog(Text(35));
    PauseAndAdvance();
    const std::vector<std::string> failedShortcuts = CreateShortcuts();

    PauseAndAdvance();
    std::string shortcutLine = Text(36) + std::to_string(InstallErrors);
    if (!failedShortcuts.empty()) shortcutLine += " (" + Joined(failedShortcuts, ", ") + ")";
    InstallLog(shortcutLine);
    if (InstallErrors != 0) Shortfalls.push_back(shortcutLine);
    InstallLog(Text(37));
    platform::SleepMs(PauseMs);
    InstallErrors = 0;
    CheckInstalledFiles();
    // A station that is not whole is taken back by EXIT: what a failed unpacking laid down, and
    // the shortcuts made for it. A missing manual or shortcut leaves a working station, kept.
    if (r != 0 || InstallErrors != 0) InstallFailed = 1;
    else RecordStandardFoldersMade();
    Finish(Report(), false);
}
