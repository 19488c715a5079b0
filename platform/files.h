// Files and folders: handle-based file access, the design's backslash paths, folder listings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Joins path parts with "/" and turns the design's backslashes into "/"; doubled separators collapse.
std::string JoinPath(const std::string& first, const std::string& second);
std::string NativePath(const std::string& designPath);

enum FileMode { ReadOnly = 0, WriteOnly = 1, ReadWrite = 2 };
// A handle > 0 on success, -1 on failure. Private files are created with mode 0600.
int FileOpen(const std::string& path, FileMode mode);
int FileCreate(const std::string& path, bool privateFile = false);
int64_t FileSeek(int handle, int64_t offset, int origin);  // origin 0 begin, 1 current, 2 end
int FileRead(int handle, void* buffer, int count);         // bytes read, -1 on failure
int FileWrite(int handle, const void* buffer, int count);  // bytes written, -1 on failure
bool FileFlush(int handle);                                // to the disk
void FileClose(int handle);
// The system's text for the last failed call of this thread ("No space left on device"); to be
// taken at once after the call that failed.
std::string LastErrorText();

// Bytes free for this user on the file system holding path; -1 when it cannot be told.
int64_t DiskFree(const std::string& path);

bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);
bool CreateDir(const std::string& path);
bool DeleteFile(const std::string& path);
bool RenameFile(const std::string& from, const std::string& to);  // replaces an existing target
bool ReadWholeFile(const std::string& path, std::string& out);

// Creates path, never through a symbolic link in its place, with exactly the given mode. Exclusive:
// a file of that name already there is a failure; otherwise an existing plain file is emptied.
int FileCreateNoFollow(const std::string& path, unsigned mode, bool exclusive);
// Lays data down under path in writes of 8192 bytes (the last one shorter): into a new file of a
// unique name beside it, then renamed over path, so that neither a link nor a second name of an
// existing file at path is written through, and a failed write leaves the old file as it was.
// On failure cause, when given, gets the system's text for it ("No space left on device").
enum class SaveResult { Saved, CreateFailed, WriteFailed };
SaveResult SaveFileReplacing(const std::string& path, const std::string& data, unsigned mode,
                             std::string* cause = nullptr);

bool ForceDirectories(const std::string& path);  // with every missing parent
bool RemoveDir(const std::string& path);         // an empty folder only; a link is not a folder
bool IsSymbolicLink(const std::string& path);    // the path itself, not followed
bool IsExecutableFile(const std::string& path);  // a plain file the user may run
int64_t FileSizeOf(const std::string& path);     // -1 when it is not a readable plain file
// Differs on each call of the process and between processes: for temporary and test file names.
std::string UniqueSuffix();

struct DirEntry {
    std::string name;
    bool isDirectory;
    double modified;  // local day count
    bool isLink = false;  // a symbolic link, reported as what it is and never followed
};
// Every entry of the folder but "." and "..".
std::vector<DirEntry> ListDirectory(const std::string& path);

// The folder of the running program, ending in "/"; in-process tests may name another one.
std::string ProgramFolder();
void SetProgramFolderForTests(const std::string& folder);
bool ChangeToFolder(const std::string& path);

}  // namespace platform
