#include "installer/removal.h"

#include <string>

#include "installer/file_ops.h"
#include "installer/install_log.h"
#include "installer/installer_globals.h"
#include "installer/shortcuts.h"
#include "installer/standard_folders.h"
#include "platform/files.h"
#include "platform/gui.h"
#include "platform/shell_link.h"

namespace {

// The four key files, in the order they are looked for.
const char* const KeyFiles[] = {"Ulmero099.exe", "icentr.dll", "KQ_en.txt", "KQ_ru.txt"};

// Removes an empty folder. A link in a folder's place is removed itself: what it points at is
// never emptied or removed.
void RemoveFolder(const std::string& path) {
    if (platform::IsSymbolicLink(path)) platform::DeleteFile(path);
    else platform::RemoveDir(path);
}

// Empties a folder of its files and removes it when nothing else is left in it.
void ClearFolder(const std::string& folder, const std::string& parent) {
    if (platform::IsSymbolicLink(folder)) {
        platform::DeleteFile(folder);
        return;
    }
    platform::ChangeToFolder(folder);
    DeleteFilesByMask(PathOf(folder, "*.*"));
    platform::ChangeToFolder(parent);
    platform::RemoveDir(folder);
}

// The shortcut folders in the order they are visited; a folder whose base is unknown is none.
std::string ShortcutFolder(const std::string& base, bool menu) {
    if (base.empty()) return std::string();
    return menu ? PathOf(base, ShortcutFolderName) : base;
}

}  // namespace

int CountInstalledFiles() {
    // Files seen through a link in the install folder's place were never installed there.
    if (platform::IsSymbolicLink(InstallDir)) return 0;
    int count = 0;
    for (const char* name : KeyFiles) {
        if (platform::FileExists(PathOf(InstallDir, name))) ++count;
    }
    return count;
}

void RemoveInstallation() {
    // Without a data folder the install folder would name one under the root: nothing is touched.
    // A link in the install folder's place is not the installer's: it is neither followed nor
    // removed. Inside the install folder, a link is an entry like any other and goes itself.
    const bool placed = !CommonAppDataDir.empty() && !platform::IsSymbolicLink(InstallDir);
    const std::vector<std::string> standardFolders = placed ? RecordedStandardFolders() : std::vector<std::string>();
    if (placed) DeleteFilesByMask(PathOf(InstallDir, "*.*"));
    InstallLog(LangLoader->GetWrd(54, LangLoader->Choosed));
    if (placed) {
        const std::string manual = PathOf(InstallDir, ManualFolderName);
        if (!platform::IsSymbolicLink(manual)) {
            for (const std::string& subfolder : {ManualFolderRu, ManualFolderEn})
                ClearFolder(PathOf(manual, subfolder), manual);
            DeleteFilesByMask(PathOf(manual, "*.*"));
        }
        platform::ChangeToFolder(InstallDir);
        platform::SleepMs(30);
        RemoveFolder(manual);
        ClearFolder(PathOf(InstallDir, "\\LOG"), InstallDir);
        DeleteFilesByMask(PathOf(InstallDir, "*.*"));
        // The install folder is left before it is removed.
        platform::ChangeToFolder("/");
        platform::SleepMs(20);
        platform::RemoveDir(InstallDir);
    }
    InstallLog(LangLoader->GetWrd(56, LangLoader->Choosed));

    const std::pair<std::string, bool> folders[] = {
        {ShortcutFolder(CommonDesktopDir, false), false},
        {ShortcutFolder(CommonProgramsDir, true), true},
        {ShortcutFolder(DesktopDir, false), false},
        {ShortcutFolder(ProgramsDir, true), true},
    };
    // The desktop is the user's standard folder and followed when it is a link; a link in the place
    // of the menu folder the installer makes ("Olvix") is not looked into.
    for (const auto& [folder, isMenu] : folders) {
        if (folder.empty() || !platform::DirectoryExists(folder)) continue;
        if (isMenu && platform::IsSymbolicLink(folder)) continue;
        DeleteOneFile(PathOf(folder, ProgramShortcutName + platform::ShellLinkExtension));
        DeleteOneFile(PathOf(folder, ManualShortcutName + platform::ShellLinkExtension));
        platform::SleepMs(20);
        if (isMenu) RemoveFolder(folder);
    }
    RemoveMenuFolderFiles();
    RemoveEmptyStandardFolders(standardFolders);
}
