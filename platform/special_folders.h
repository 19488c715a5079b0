// The desktop's special folders, as the freedesktop base-directory rules give them. Each is a full
// path without a trailing "/", or empty when the environment gives none (no usable home folder).
#pragma once

#include <string>

namespace platform {

// The user's desktop folder (the XDG user-dirs entry, ~/Desktop by default), created when missing.
// Empty when the entry names the home folder itself, as it does on a machine without a desktop:
// shortcuts laid there would litter the home folder.
std::string UserDesktopFolder();
// The user's data folder: $XDG_DATA_HOME, or ~/.local/share.
std::string UserAppDataFolder();
// The user's configuration folder: $XDG_CONFIG_HOME, or ~/.config.
std::string UserConfigFolder();
// The user's menu: the "applications" folder inside the user's data folder.
std::string UserProgramsFolder();

}  // namespace platform
