// The desktop's special folders and the installer's shortcuts (desktop entries) in them.
#pragma once

#include <cstdint>
#include <string>

// Fills DesktopDir, ProgramsDir and CommonAppDataDir (the user's data folder: the station is
// installed for the user who runs the installer); the all-users folders stay empty.
void ResolveSpecialFolders();

// A shortcut name + ".desktop" in the (all-users or user's) menu or desktop, inside subfolder when
// one is given (created with its parents when missing). True when the file exists afterwards.
bool CreateMenuShortcut(const std::string& workingFolder, const std::string& target, const std::string& name,
                        const std::string& iconFile, const std::string& subfolder, uint8_t allUsers);
bool CreateDesktopShortcut(const std::string& workingFolder, const std::string& target, const std::string& name,
                           const std::string& iconFile, const std::string& subfolder, uint8_t allUsers);
// The file each of the two would write (empty when its folder is unknown). A written shortcut is
// noted as laid down.
std::string MenuShortcutFile(const std::string& name, const std::string& subfolder, uint8_t allUsers);
std::string DesktopShortcutFile(const std::string& name, const std::string& subfolder, uint8_t allUsers);

// The maker's folder as a submenu of the application menu: its directory file and the menu file
// merged into the user's menu, both replaced when there. False when either cannot be written.
// Their standard folders are followed when they are links; only these two names are written there.
bool CreateMenuFolderFiles(const std::string& iconFile);
// Deletes both files; a file that is not there is no failure.
void RemoveMenuFolderFiles();
// Where the two files go (empty without a usable home folder).
std::string MenuDirectoryFile();
std::string MenuMergeFile();
