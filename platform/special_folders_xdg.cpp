#include "platform/special_folders.h"

#include <QStandardPaths>

#include <cstdlib>

#include "platform/files.h"

namespace platform {
namespace {

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

std::string WithoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// A home folder of "/" or a relative one would put the user's files where they do not belong.
std::string HomeFolder() {
    const std::string home = WithoutTrailingSlash(Environment("HOME"));
    return home.size() > 1 && home.front() == '/' ? home : std::string();
}

}  // namespace

std::string UserDesktopFolder() {
    if (HomeFolder().empty()) return std::string();
    const std::string desktop =
        WithoutTrailingSlash(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation).toStdString());
    if (desktop.empty() || desktop.front() != '/' || desktop == HomeFolder()) return std::string();
    return ForceDirectories(desktop) ? desktop : std::string();
}

namespace {
// The base-directory rules: the variable when it holds an absolute path, else the default under HOME.
std::string BaseFolder(const char* variable, const char* underHome) {
    const std::string set = WithoutTrailingSlash(Environment(variable));
    if (set.size() > 1 && set.front() == '/') return set;
    const std::string home = HomeFolder();
    return home.empty() ? std::string() : home + underHome;
}
}  // namespace

std::string UserAppDataFolder() { return BaseFolder("XDG_DATA_HOME", "/.local/share"); }

std::string UserConfigFolder() { return BaseFolder("XDG_CONFIG_HOME", "/.config"); }

std::string UserProgramsFolder() {
    const std::string data = UserAppDataFolder();
    return data.empty() ? std::string() : data + "/applications";
}

}  // namespace platform
