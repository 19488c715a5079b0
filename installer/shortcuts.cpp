#include "installer/shortcuts.h"

#include "installer/file_ops.h"
#include "installer/installer_globals.h"
#include "installer/laid_down.h"
#include "platform/files.h"
#include "platform/shell_link.h"
#include "platform/special_folders.h"

namespace {

// A desktop entry on the desktop must be executable to be started from there; a menu entry need not.
constexpr unsigned DesktopLinkMode = 0755;
constexpr unsigned MenuLinkMode = 0644;

std::string MenuFolder(uint8_t allUsers) { return allUsers != 0 ? CommonProgramsDir : platform::UserProgramsFolder(); }
std::string DesktopFolder(uint8_t allUsers) { return allUsers != 0 ? CommonDesktopDir : platform::UserDesktopFolder(); }

// The shortcut's file: name + ".desktop" in the folder, or in its subfolder when one is given.
std::string ShortcutIn(const std::string& folder, const std::string& name, const std::string& subfolder) {
    if (folder.empty()) return std::string();
    const std::string saveFolder = subfolder.empty() ? folder : PathOf(folder, subfolder);
    return PathOf(saveFolder, name + platform::ShellLinkExtension);
}

bool CreateShortcut(const std::string& folder, const std::string& workingFolder, const std::string& target,
                    const std::string& name, const std::string& iconFile, const std::string& subfolder,
                    unsigned mode) {
    if (folder.empty()) return false;
    if (!subfolder.empty() && MakeOwnFolder(PathOf(folder, subfolder)) != OwnFolder::Ready) return false;
    const std::string file = ShortcutIn(folder, name, subfolder);
    const platform::ShellLink link{target, name, iconFile, workingFolder};
    if (!platform::SaveShellLink(link, file, mode)) return false;
    NoteFileWritten(file);
    return true;
}

// The user's data folder, created when missing, when it can be written; else none.
std::string WritableAppDataFolder() {
    const std::string user = platform::UserAppDataFolder();
    if (MakeStandardFolder(user) && TestDirWrite(user) == 0)
        return user;
    return std::string();
}

// The files that make the maker's menu folder a submenu of the desktop's application menu.
std::string MenuDirectoryFolder() {
    const std::string data = platform::UserAppDataFolder();
    return data.empty() ? std::string() : PathOf(data, "desktop-directories");
}
std::string MenuMergeFolder() {
    const std::string config = platform::UserConfigFolder();
    return config.empty() ? std::string() : PathOf(config, "menus/applications-merged");
}
std::string MenuFileName(const char* ending) { return ShortcutFolderName + ending; }

std::string MenuDirectoryText(const std::string& iconFile) {
    return "[Desktop Entry]\nType=Directory\nVersion=1.0\nName=" + ShortcutFolderName +
           "\nIcon=" + platform::NativePath(iconFile) + "\n";
}

// The submenu takes the two entries of the maker's folder by their desktop file ids: the path
// below "applications" with "/" turned into "-".
std::string MenuMergeText() {
    std::string text =
        "<!DOCTYPE Menu PUBLIC \"-//freedesktop//DTD Menu 1.0//EN\"\n"
        " \"http://www.freedesktop.org/standards/menu-spec/menu-1.0.dtd\">\n"
        "<Menu>\n  <Name>Applications</Name>\n  <Menu>\n    <Name>" + ShortcutFolderName + "</Name>\n"
        "    <Directory>" + MenuFileName(".directory") + "</Directory>\n    <Include>\n";
    for (const std::string& name : {ProgramShortcutName, ManualShortcutName})
        text += "      <Filename>" + ShortcutFolderName + "-" + name + platform::ShellLinkExtension + "</Filename>\n";
    text += "    </Include>\n  </Menu>\n</Menu>\n";
    return text;
}

bool SaveMenuFile(const std::string& folder, const std::string& name, const std::string& text) {
    if (!MakeStandardFolder(folder)) return false;
    const std::string file = PathOf(folder, name);
    if (platform::SaveFileReplacing(file, text, MenuLinkMode) != platform::SaveResult::Saved) return false;
    NoteFileWritten(file);
    return true;
}

}  // namespace

void ResolveSpecialFolders() {
    DesktopDir = platform::UserDesktopFolder();
    ProgramsDir = platform::UserProgramsFolder();
    // The station writes its options and logs into its own folder, so it is installed for the user
    // who runs the installer: there are no all-users folders.
    CommonAppDataDir = WritableAppDataFolder();
    CommonProgramsDir.clear();
    CommonDesktopDir.clear();
}

bool CreateMenuShortcut(const std::string& workingFolder, const std::string& target, const std::string& name,
                        const std::string& iconFile, const std::string& subfolder, uint8_t allUsers) {
    return CreateShortcut(MenuFolder(allUsers), workingFolder, target, name, iconFile, subfolder, MenuLinkMode);
}

bool CreateDesktopShortcut(const std::string& workingFolder, const std::string& target, const std::string& name,
                           const std::string& iconFile, const std::string& subfolder, uint8_t allUsers) {
    return CreateShortcut(DesktopFolder(allUsers), workingFolder, target, name, iconFile, subfolder, DesktopLinkMode);
}

std::string MenuShortcutFile(const std::string& name, const std::string& subfolder, uint8_t allUsers) {
    return ShortcutIn(MenuFolder(allUsers), name, subfolder);
}

std::string DesktopShortcutFile(const std::string& name, const std::string& subfolder, uint8_t allUsers) {
    return ShortcutIn(DesktopFolder(allUsers), name, subfolder);
}

bool CreateMenuFolderFiles(const std::string& iconFile) {
    const std::string directories = MenuDirectoryFolder();
    const std::string merged = MenuMergeFolder();
    if (directories.empty() || merged.empty()) return false;
    return SaveMenuFile(directories, MenuFileName(".directory"), MenuDirectoryText(iconFile)) &&
           SaveMenuFile(merged, MenuFileName(".menu"), MenuMergeText());
}

void RemoveMenuFolderFiles() {
    const std::string directories = MenuDirectoryFolder();
    const std::string merged = MenuMergeFolder();
    if (!directories.empty()) platform::DeleteFile(PathOf(directories, MenuFileName(".directory")));
    if (!merged.empty()) platform::DeleteFile(PathOf(merged, MenuFileName(".menu")));
}

std::string MenuDirectoryFile() {
    const std::string folder = MenuDirectoryFolder();
    return folder.empty() ? std::string() : PathOf(folder, MenuFileName(".directory"));
}

std::string MenuMergeFile() {
    const std::string folder = MenuMergeFolder();
    return folder.empty() ? std::string() : PathOf(folder, MenuFileName(".menu"));
}
