/*
 * POSIX side of the file layer. Every path goes through NativePath, which turns backslashes into
 * slashes and collapses repeated separators, and a handle is a plain file descriptor. FileRead and
 * FileWrite loop until the whole count is moved, retrying after EINTR. SaveFileReplacing writes a
 * temporary file beside the target, using FileCreateNoFollow, UniqueSuffix and FileWrite, and
 * renames it over the target. Calls that must act on a link itself go through LinkPath.
 */
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <ctime>
#include <string>
#include <system_error>

namespace platform {

std::string NativePath(const std::string& designPath) {
    std::string out;
    out.reserve(designPath.size());
    for (char c : designPath) {
        const char s = c == '\\' ? '/' : c;
        // "a\\\\b//c" becomes "a/b/c"; a leading "//" becomes "/".
        if (s == '/' && !out.empty() && out.back() == '/') continue;
        out.push_back(s);
    }
    return out;
}

std::string JoinPath(const std::string& first, const std::string& second) {
    // An empty part adds no separator: JoinPath("", "x") is "x", not "/x".
    if (first.empty()) return NativePath(second);
    if (second.empty()) return NativePath(first);
    // The added "/" collapses with a trailing one: "dir/" and "f" give "dir/f".
    return NativePath(first + "/" + second);
}

int FileOpen(const std::string& path, FileMode mode) {
    // O_CLOEXEC keeps the descriptor from passing to a program started with exec.
    const int flags = mode == ReadOnly ? O_RDONLY : mode == WriteOnly ? O_WRONLY : O_RDWR;
    const int fd = ::open(NativePath(path).c_str(), flags | O_CLOEXEC);
    // Handles are positive, as callers test them; descriptor 0 is never handed out this way.
    return fd > 0 ? fd : -1;
}

int FileCreate(const std::string& path, bool privateFile) {
    const mode_t perms = privateFile ? 0600 : 0644;
    // O_TRUNC empties an existing file; perms applies only when the file is created, and then
    // through the umask.
    const int fd = ::open(NativePath(path).c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, perms);
    // The umask can take bits away at creation, and an existing file keeps its mode; fchmod sets
    // 0600 in both cases.
    if (fd > 0 && privateFile) ::fchmod(fd, 0600);
    return fd > 0 ? fd : -1;
}

int64_t FileSeek(int handle, int64_t offset, int origin) {
    const int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : SEEK_END;
    // Returns the new offset, or -1 from lseek on failure.
    return ::lseek(handle, offset, whence);
}

int FileRead(int handle, void* buffer, int count) {
    int done = 0;
    while (done < count) {
        const ssize_t n = ::read(handle, static_cast<char*>(buffer) + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        // After some bytes have been read, an error gives the partial count rather than -1.
        if (n < 0) return done > 0 ? done : -1;
        // End of file ends the loop, so fewer bytes than count can come back.
        if (n == 0) break;
        done += static_cast<int>(n);
    }
    return done;
}

int FileWrite(int handle, const void* buffer, int count) {
    int done = 0;
    while (done < count) {
        const ssize_t n = ::write(handle, static_cast<const char*>(buffer) + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        // A return of zero is taken as a failure as well, so the loop cannot spin without
        // progress.
        if (n <= 0) return done > 0 ? done : -1;
        done += static_cast<int>(n);
    }
    return done;
}

bool FileFlush(int handle) { return ::fsync(handle) == 0; }

void FileClose(int handle) {
    // Handles of zero or less are ignored, which covers the -1 from a failed open.
    if (handle > 0) ::close(handle);
}

// errno belongs to the latest call, so this must run before any other call can change it.
std::string LastErrorText() { return std::error_code(errno, std::generic_category()).message(); }

int64_t DiskFree(const std::string& path) {
    struct statvfs info {};
    if (statvfs(path.c_str(), &info) != 0) return -1;
    // Blocks free to an unprivileged user times the fragment size: 1000 blocks of 4096 bytes give
    // 4096000.
    return static_cast<int64_t>(info.f_bavail) * static_cast<int64_t>(info.f_frsize);
}

bool FileExists(const std::string& path) {
    struct stat st {};
    // stat follows links, so a link to a plain file counts as a file here.
    return ::stat(NativePath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
    struct stat st {};
    return ::stat(NativePath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CreateDir(const std::string& path) { return ::mkdir(NativePath(path).c_str(), 0755) == 0; }

namespace {
// A trailing "/" would make the calls on a link act on what it points at.
std::string LinkPath(const std::string& path) {
    std::string native = NativePath(path);
    while (native.size() > 1 && native.back() == '/') native.pop_back();
    return native;
}
}  // namespace

bool DeleteFile(const std::string& path) { return ::unlink(LinkPath(path).c_str()) == 0; }

bool RenameFile(const std::string& from, const std::string& to) {
    return ::rename(NativePath(from).c_str(), NativePath(to).c_str()) == 0;
}

bool ReadWholeFile(const std::string& path, std::string& out) {
    const int fd = FileOpen(path, ReadOnly);
    if (fd < 0) return false;
    out.clear();
    char chunk[65536];
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        // A read error makes the call fail, but the bytes read before it stay in out.
        if (n < 0) ok = false;
        if (n <= 0) break;
        out.append(chunk, static_cast<size_t>(n));
    }
    ::close(fd);
    return ok;
}

int FileCreateNoFollow(const std::string& path, unsigned mode, bool exclusive) {
    // O_NOFOLLOW fails the open when the last part of the name is a link; O_EXCL with O_CREAT
    // fails when any entry of that name exists.
    const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (exclusive ? O_EXCL : O_TRUNC);
    const int fd = ::open(NativePath(path).c_str(), flags, static_cast<mode_t>(mode));
    if (fd <= 0) return -1;
    // The creation mode passes through the umask and an emptied file keeps its old mode.
    struct stat st {};
    // The open can succeed on a FIFO or a device; only a plain file is kept, with the exact mode
    // set.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::fchmod(fd, static_cast<mode_t>(mode)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

SaveResult SaveFileReplacing(const std::string& path, const std::string& data, unsigned mode, std::string* cause) {
    constexpr size_t Chunk = 8192;
    // The system's words for the call that failed, taken before anything else can change errno.
    const auto failed = [cause](SaveResult result) {
        if (cause != nullptr) *cause = LastErrorText();
        return result;
    };
    const std::string target = NativePath(path);
    // The temporary name does not grow with the target's, so a name of the longest length still fits.
    const size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    // For example "/data/.part.1234.567890.0"; with no folder in path it lies in the current one.
    const std::string temporary = folder + ".part" + UniqueSuffix();
    const int fd = FileCreateNoFollow(temporary, mode, true);
    if (fd < 0) return failed(SaveResult::CreateFailed);
    bool written = true;
    SaveResult result = SaveResult::Saved;
    // Empty data makes no write, so an empty file replaces the target.
    for (size_t done = 0; written && done < data.size(); done += Chunk) {
        const int count = static_cast<int>(std::min(Chunk, data.size() - done));
        written = FileWrite(fd, data.data() + done, count) == count;
        // failed reads errno at once, before close can change it.
        if (!written) result = failed(SaveResult::WriteFailed);
    }
    // close can report a failed write late; it is checked only when the writes worked, so the
    // first cause is kept.
    if (::close(fd) != 0 && written) {
        written = false;
        result = failed(SaveResult::WriteFailed);
    }
    if (!written) {
        ::unlink(temporary.c_str());
        return result;
    }
    // rename replaces whatever entry has the target's name, a link included, without following it.
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        result = failed(SaveResult::CreateFailed);
        ::unlink(temporary.c_str());
        return result;
    }
    return SaveResult::Saved;
}

bool ForceDirectories(const std::string& path) {
    const std::string native = NativePath(path);
    if (native.empty()) return false;
    // The search starts at 1, so for "/a/b" the parts are "/a" and then "/a/b"; for "a/b" they are
    // "a" and "a/b".
    for (size_t slash = native.find('/', 1);; slash = native.find('/', slash + 1)) {
        const std::string part = native.substr(0, slash);
        // EEXIST is accepted for parents already present; if such an entry is not a folder, the
        // later mkdir calls or the last check fail.
        if (!part.empty() && ::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
        if (slash == std::string::npos) break;
    }
    return DirectoryExists(native);
}

bool RemoveDir(const std::string& path) {
    // Checked first, so a link given as a folder is refused before rmdir is tried.
    if (IsSymbolicLink(path)) return false;
    return ::rmdir(LinkPath(path).c_str()) == 0;
}

bool IsSymbolicLink(const std::string& path) {
    struct stat st {};
    return ::lstat(LinkPath(path).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool IsExecutableFile(const std::string& path) {
    // FileExists follows links, so a link to a runnable plain file also passes.
    return FileExists(path) && ::access(NativePath(path).c_str(), X_OK) == 0;
}

int64_t FileSizeOf(const std::string& path) {
    struct stat st {};
    if (::stat(NativePath(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return static_cast<int64_t>(st.st_size);
}

std::string UniqueSuffix() {
    // The counter separates two calls within one nanosecond; the process id separates processes.
    static std::atomic<unsigned> counter{0};
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return "." + std::to_string(::getpid()) + "." + std::to_string(now.tv_nsec) + "." +
           std::to_string(counter++);
}

std::vector<DirEntry> ListDirectory(const std::string& path) {
    std::vector<DirEntry> entries;
    const std::string folder = NativePath(path);
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return entries;
    while (dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        struct stat st {};
        // lstat reports a link as a link; an entry that can no longer be examined, such as one
        // removed meanwhile, is skipped.
        if (::lstat(JoinPath(folder, name).c_str(), &st) != 0) continue;
        std::tm local{};
        localtime_r(&st.st_mtime, &local);
        // 25569 is 1970-01-01 counted from 1899-12-30, as in the clock code; tm_gmtoff makes the
        // stamp local like Now.
        const double days = 25569.0 + (static_cast<double>(st.st_mtime) + local.tm_gmtoff) / 86400.0;
        entries.push_back({name, S_ISDIR(st.st_mode), days, S_ISLNK(st.st_mode)});
    }
    ::closedir(dir);
    return entries;
}

namespace {
std::string programFolderOverride;
}

void SetProgramFolderForTests(const std::string& folder) {
    // A "/" is added when missing; an empty folder clears the replacement.
    programFolderOverride = folder.empty() || folder.back() == '/' ? folder : folder + "/";
}

std::string ProgramFolder() {
    if (!programFolderOverride.empty()) return programFolderOverride;
    char buffer[PATH_MAX];
    // On Linux, /proc/self/exe links to the running program; readlink writes no terminator, so the
    // length n marks the end.
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    // When the link cannot be read, the current folder stands in as "./".
    if (n <= 0) return "./";
    std::string path(buffer, static_cast<size_t>(n));
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

bool ChangeToFolder(const std::string& path) { return ::chdir(NativePath(path).c_str()) == 0; }

}  // namespace platform
