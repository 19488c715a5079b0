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

// Bytes free for this user on the file system holding path; -1 when it cannot be told.
int64_t DiskFree(const std::string& path);

bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);
bool CreateDir(const std::string& path);
bool DeleteFile(const std::string& path);
bool RenameFile(const std::string& from, const std::string& to);  // replaces an existing target
bool ReadWholeFile(const std::string& path, std::string& out);

struct DirEntry {
    std::string name;
    bool isDirectory;
    double modified;  // local day count
};
// Every entry of the folder but "." and "..".
std::vector<DirEntry> ListDirectory(const std::string& path);

// The folder of the running program, ending in "/"; in-process tests may name another one.
std::string ProgramFolder();
void SetProgramFolderForTests(const std::string& folder);
bool ChangeToFolder(const std::string& path);

}  // namespace platform
