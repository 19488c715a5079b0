/*
 * Keeps, in a record file in InstallDir, the user's standard folders that installations had to
 * make, and removes those left empty. RecordStandardFoldersMade merges the record already there
 * with this run's FoldersMade() and writes it back. RecordedStandardFolders reads it, so a removal
 * must call it before the install folder is deleted. Every path is checked by IsStandardFolder on
 * reading, on recording and again on removal.
 */
#include "installer/standard_folders.h"

#include <algorithm>

#include "installer/file_ops.h"
#include "installer/installer_globals.h"
#include "installer/laid_down.h"
#include "platform/files.h"
#include "platform/special_folders.h"

namespace {

constexpr const char* RecordName = "\\KQFolders.lst";
// A record is a few lines; anything larger is no record of this installer's.
constexpr int64_t RecordLimit = 64 * 1024;

// True when path is folder itself or lies below it: "/a/bc" is not within "/a/b", because the
// character after the prefix must be '/'.
bool Within(const std::string& path, const std::string& folder) {
    return !folder.empty() && (path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                                                  path[folder.size()] == '/'));
}

// A folder the installer makes for the desktop's sake, or one that the data or configuration
// folder lies in. Only these are ever taken away, whatever a record says.
bool IsStandardFolder(const std::string& path) {
    const std::string data = platform::UserAppDataFolder();
    const std::string config = platform::UserConfigFolder();
    // Without both home folders no path counts as standard, so nothing is recorded or removed.
    if (data.empty() || config.empty()) return false;
    for (const std::string& folder : {data + "/applications", data + "/desktop-directories", config + "/menus",
                                      config + "/menus/applications-merged"})
        if (path == folder) return true;
    // A folder that the data or configuration folder lies in also counts, such as the parent of
    // the data folder.
    return Within(data, path) || Within(config, path);
}

// Splits at '\n'; a last line without '\n' is kept, but an empty tail is not: "a\nb" gives two
// lines, "a\n" one.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end = text.find('\n'); end != std::string::npos; start = end + 1, end = text.find('\n', start))
        lines.push_back(text.substr(start, end - start));
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

std::string RecordFile() { return platform::NativePath(PathOf(InstallDir, RecordName)); }

}  // namespace

std::vector<std::string> RecordedStandardFolders() {
    std::vector<std::string> folders;
    if (InstallDir.empty() || platform::IsSymbolicLink(InstallDir)) return folders;
    const std::string file = RecordFile();
    const int64_t size = platform::FileSizeOf(file);
    std::string text;
    // A missing, empty, linked or larger than 64 KiB record gives no folders.
    if (size <= 0 || size > RecordLimit || platform::IsSymbolicLink(file) || !platform::ReadWholeFile(file, text))
        return folders;
    // Only standard paths are kept, each once, however often the record repeats it.
    for (const std::string& line : Lines(text))
        if (IsStandardFolder(line) && std::find(folders.begin(), folders.end(), line) == folders.end())
            folders.push_back(line);
    return folders;
}

void RecordStandardFoldersMade() {
    std::vector<std::string> folders = RecordedStandardFolders();
    for (const std::string& folder : FoldersMade())
        if (IsStandardFolder(folder) && std::find(folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back(folder);
    // Nothing is written when there is nothing to record; a failed save is ignored.
    if (folders.empty() || platform::IsSymbolicLink(InstallDir)) return;
    std::string text;
    for (const std::string& folder : folders) text += folder + "\n";
    platform::SaveFileReplacing(RecordFile(), text, 0644);
}

void RemoveEmptyStandardFolders(std::vector<std::string> folders) {
    // A folder is longer than the folders it lies in, so the longest go first.
    std::sort(folders.begin(), folders.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    for (const std::string& folder : folders)
        if (IsStandardFolder(folder)) platform::RemoveDir(folder);
}
