// The desktop's special folders and the installer's shortcuts (desktop entries) in them.
#pragma once

#include <cstdint>
#include <string>

// Fills DesktopDir, ProgramsDir, CommonAppDataDir, CommonProgramsDir and CommonDesktopDir.
void ResolveSpecialFolders();

// A shortcut name + ".desktop" in the (all-users or user's) menu or desktop, inside subfolder when
// one is given (created with its parents when missing). True when the file exists afterwards.
bool CreateMenuShortcut(const std::string& workingFolder, const std::string& target, const std::string& name,
                        const std::string& iconFile, const std::string& subfolder, uint8_t allUsers);
bool CreateDesktopShortcut(const std::string& workingFolder, const std::string& target, const std::string& name,
                           const std::string& iconFile, const std::string& subfolder, uint8_t allUsers);
