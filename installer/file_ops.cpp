/*
 * Implements the installer's file routines over the platform layer. Folders are made through
 * MakeFolderNoting and files saved through SaveFileReplacing, and each one made is noted as laid
 * down, so a failed installation removes only what this run created. CopyOneFile and
 * ExtractArchive share the global CopyStream as the buffer for a file's bytes.
 */
#include "installer/file_ops.h"

#include <vector>

#include "installer/failure_boxes.h"
#include "installer/installer_globals.h"
#include "installer/laid_down.h"
#include "platform/files.h"
#include "platform/gui.h"
#include "platform/message_box.h"

namespace {

// "*" matches any run of characters, "?" one; the design's "*.*" therefore matches every name.
bool MatchesMask(const std::string& name, const std::string& mask) {
    if (mask == "*.*") return true;
    // starM remembers the last "*" of the mask and starN the name position it began at; on a
    // mismatch the star takes one more character. For "a*c" against "abc", "b" mismatches "c", the
    // star takes it, and "c" then matches.
    size_t n = 0, m = 0, starM = std::string::npos, starN = 0;
    while (n < name.size()) {
        if (m < mask.size() && (mask[m] == '?' || mask[m] == name[n])) {
            ++n;
            ++m;
        } else if (m < mask.size() && mask[m] == '*') {
            starM = m++;
            starN = n;
        } else if (starM != std::string::npos) {
            m = starM + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == '*') ++m;
    return m == mask.size();
}

// Makes the folder with its missing parents and notes each one made, outermost first; cause (when
// given) gets the system's text when it fails.
bool MakeFolderNoting(const std::string& folder, std::string* cause = nullptr) {
    std::vector<std::string> missing;
    // The walk stops at the first part that exists in any form, so only folders absent before the
    // call are collected, innermost first; a length of 1 or less stops it at the root.
    for (std::string path = platform::NativePath(folder); path.size() > 1;) {
        if (platform::DirectoryExists(path) || platform::IsSymbolicLink(path) || platform::FileExists(path)) break;
        missing.push_back(path);
        const size_t slash = path.find_last_of('/');
        if (slash == std::string::npos || slash == 0) break;
        path = path.substr(0, slash);
    }
    // One call makes all the folders; the list is only used afterwards to note those that now
    // exist as real folders, outermost first, even when the call made only some of them.
    const bool made = platform::ForceDirectories(folder);
    if (!made && cause != nullptr) *cause = platform::LastErrorText();
    for (auto it = missing.rbegin(); it != missing.rend(); ++it)
        if (platform::DirectoryExists(*it) && !platform::IsSymbolicLink(*it)) NoteFolderMade(*it);
    return made;
}

}  // namespace

// Only the exact name StationProgramName gets 0755.
unsigned InstalledFileMode(const std::string& fileName) { return fileName == StationProgramName ? 0755 : 0644; }

int CopyOneFile(const std::string& source, const std::string& destination, FailureBoxes* boxes) {
    const auto report = [boxes](const std::string& text, const std::string& path, const std::string& cause) {
        if (boxes != nullptr) boxes->Add(text, path, cause);
        else platform::ShowMessage(text);
    };
    // A missing source returns without any box.
    if (!platform::FileExists(source)) return -100;
    int result = 0;
    if (!platform::ReadWholeFile(source, CopyStream)) {
        result = -2;
    } else {
        // After a 10 ms pause the size is read again, and a size that differs from the bytes read
        // counts as a read error.
        platform::SleepMs(10);
        if (platform::FileSizeOf(source) != static_cast<int64_t>(CopyStream.size())) result = -2;
    }
    if (result != 0) {
        report("File read error  " + source, source, std::string());
        return result;
    }
    // The mode comes from the destination's file name, not the source's.
    const std::string name = SplitPath(destination).name;
    std::string cause;
    if (platform::SaveFileReplacing(destination, CopyStream, InstalledFileMode(name), &cause) !=
        platform::SaveResult::Saved) {
        report("File write error  " + destination + " : " + cause, destination, cause);
        return -3;
    }
    NoteFileWritten(destination);
    return 0;
}

OwnFolder MakeOwnFolder(const std::string& folder, std::string* cause) {
    if (folder.empty()) return OwnFolder::NotMade;
    // A link is refused before any existence test, whatever it points to.
    if (platform::IsSymbolicLink(folder)) return OwnFolder::Link;
    if (platform::DirectoryExists(folder) || MakeFolderNoting(folder, cause)) return OwnFolder::Ready;
    return OwnFolder::NotMade;
}

bool MakeStandardFolder(const std::string& folder) {
    // Unlike MakeOwnFolder, this does not test for a link in place of the folder.
    return !folder.empty() && (platform::DirectoryExists(folder) || MakeFolderNoting(folder));
}

int TestDirWrite(const std::string& folder, std::string* cause) {
    // No folder given is no folder to write in: the test never falls back to the root folder.
    if (folder.empty()) return -300;
    // A name of its own, created exclusively: a file that was there before is never touched.
    const std::string path = PathOf(folder, "Testfile" + platform::UniqueSuffix() + ".txt");
    const int handle = platform::FileCreateNoFollow(path, 0600, true);
    // A test file that cannot be created returns -300, the same code as one that cannot be
    // deleted.
    if (handle < 0) {
        if (cause != nullptr) *cause = platform::LastErrorText();
        return -300;  // not created, so not deleted either
    }
    static constexpr char Text[] = "Testfile.txt";
    // The 12 bytes are the text without its terminating NUL; a short write gives -200.
    const int code = platform::FileWrite(handle, Text, 12) == 12 ? 0 : -200;
    if (code != 0 && cause != nullptr) *cause = platform::LastErrorText();
    platform::FileClose(handle);
    // A failed delete turns any result into -300, -200 included.
    return platform::DeleteFile(path) ? code : -300;
}

SplitPathResult SplitPath(const std::string& path) {
    // The last of either separator wins: "C:\DIST/a.ar" splits into "C:\DIST/" and "a.ar", and a
    // path ending in a separator gives an empty name.
    const size_t last = path.find_last_of("\\/");
    if (last == std::string::npos) return {std::string(), path};
    return {path.substr(0, last + 1), path.substr(last + 1)};
}

void DeleteFilesByMask(const std::string& mask) {
    const SplitPathResult parts = SplitPath(mask);
    const std::string folder = platform::NativePath(parts.folder);
    // A folder whose native form is empty, or a link, is not listed, so nothing is deleted.
    if (folder.empty() || platform::IsSymbolicLink(folder)) return;
    // Unlinking a file needs the folder's permission only: no attributes need resetting first.
    for (const platform::DirEntry& entry : platform::ListDirectory(folder)) {
        if (entry.isDirectory || !MatchesMask(entry.name, parts.name)) continue;
        platform::DeleteFile(PathOf(folder, entry.name));
    }
}

bool DeleteOneFile(const std::string& path) { return platform::DeleteFile(path); }
