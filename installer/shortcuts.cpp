#include "installer/shortcuts.h"

#include "installer/file_ops.h"
#include "installer/installer_globals.h"
#include "platform/files.h"
#include "platform/shell_link.h"
#include "platform/special_folders.h"

namespace {

// A desktop entry on the desktop must be executable to be started from there; a menu entry need not.
constexpr unsigned DesktopLinkMode = 0755;
constexpr unsigned MenuLinkMode = 0644;

bool CreateShortcut(const std::string& folder, const std::string& workingFolder, const std::string& target,
                    const std::string& name, const std::string& iconFile, const std::string& subfolder,
                    unsigned mode) {
    if (folder.empty()) return false;
    std::string saveFolder = folder;
    if (!subfolder.empty()) {
        saveFolder = PathOf(folder, subfolder);
        if (!platform::DirectoryExists(saveFolder) && !platform::ForceDirectories(saveFolder)) return false;
    }
    const platform::ShellLink link{target, name, iconFile, workingFolder};
    return platform::SaveShellLink(link, PathOf(saveFolder, name + platform::ShellLinkExtension), mode);
}

// The folder for the shared data: the all-users one when it can be written, else the user's own
// (created when missing), else none.
std::string WritableAppDataFolder() {
    const std::string common = platform::CommonAppDataFolder();
    if (TestDirWrite(common) == 0) return common;
    const std::string user = platform::UserAppDataFolder();
    if (!user.empty() && (platform::DirectoryExists(user) || platform::ForceDirectories(user)) &&
        TestDirWrite(user) == 0)
        return user;
    return std::string();
}

}  // namespace

void ResolveSpecialFolders() {
    DesktopDir = platform::UserDesktopFolder();
    ProgramsDir = platform::UserProgramsFolder();
    CommonAppDataDir = WritableAppDataFolder();
    CommonProgramsDir = platform::CommonProgramsFolder();
    CommonDesktopDir = platform::CommonDesktopFolder();
}

bool CreateMenuShortcut(const std::string& workingFolder, const std::string& target, const std::string& name,
                        const std::string& iconFile, const std::string& subfolder, uint8_t allUsers) {
    return CreateShortcut(allUsers != 0 ? platform::CommonProgramsFolder() : platform::UserProgramsFolder(),
                          workingFolder, target, name, iconFile,
                          subfolder, MenuLinkMode);
}

bool CreateDesktopShortcut(const std::string& workingFolder, const std::string& target, const std::string& name,
                           const std::string& iconFile, const std::string& subfolder, uint8_t allUsers) {
    return CreateShortcut(allUsers != 0 ? platform::CommonDesktopFolder() : platform::UserDesktopFolder(),
                          workingFolder, target, name, iconFile,
                          subfolder, DesktopLinkMode);
}
