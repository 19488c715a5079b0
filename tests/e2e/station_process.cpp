// The one e2e helper that needs the process calls of the system directly.
#include "tests/e2e/station_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

// Text for test messages; "?" for a value outside the enum.
const char* SignalName(StopSignal signal) {
    switch (signal) {
    case StopSignal::Terminate: return "SIGTERM";
    case StopSignal::Interrupt: return "SIGINT";
    case StopSignal::HangUp: return "SIGHUP";
    case StopSignal::Quit: return "SIGQUIT";
    case StopSignal::Abort: return "SIGABRT";
    }
    return "?";
}

namespace {
// Falls back to SIGTERM for a value outside the enum.
int SignalNumber(StopSignal signal) {
    switch (signal) {
    case StopSignal::Terminate: return SIGTERM;
    case StopSignal::Interrupt: return SIGINT;
    case StopSignal::HangUp: return SIGHUP;
    case StopSignal::Quit: return SIGQUIT;
    case StopSignal::Abort: return SIGABRT;
    }
    return SIGTERM;
}
}  // namespace

StationProcess::~StationProcess() { Kill(); }

// Does nothing when there is no child. Otherwise SIGKILL is followed by a blocking waitpid,
// retried on EINTR, so the child is reaped, leaves no zombie, and pid_ is cleared for later calls.
void StationProcess::Kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = 0;
}

bool StationProcess::Start(const std::string& program, const std::string& folder,
                           const std::vector<std::string>& environment) {
    Kill();  // a child left over from a failed step of the same test
    // The child's environment is built before the fork: after it only exec-safe calls are made.
    std::vector<std::string> own = environment;
    // "NAME=" of an entry, or of a bare "NAME" that leaves the variable out.
    const auto prefix = [](const std::string& entry) { return entry.substr(0, entry.find('=')) + '='; };
    // The prefix adds '=', so both "QT_QPA_PLATFORM=x" and a bare "QT_QPA_PLATFORM" count, and
    // neither gets the offscreen default.
    const bool platformNamed = std::any_of(own.begin(), own.end(), [&prefix](const std::string& entry) {
        return prefix(entry) == "QT_QPA_PLATFORM=";
    });
    if (!platformNamed) own.emplace_back("QT_QPA_PLATFORM=offscreen");
    // An inherited entry is dropped when it starts with the "NAME=" of any own entry. For example,
    // own "DISPLAY" drops an inherited "DISPLAY=:0", and the bare entry is then skipped below.
    const auto replaced = [&own, &prefix](const char* entry) {
        return std::any_of(own.begin(), own.end(), [&](const std::string& mine) {
            return std::strncmp(entry, prefix(mine).c_str(), prefix(mine).size()) == 0;
        });
    };
    std::vector<std::string> all;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (!replaced(*entry)) all.emplace_back(*entry);
    }
    for (const std::string& mine : own)
        if (mine.find('=') != std::string::npos) all.push_back(mine);
    // envp points into the strings of all, so all must stay unchanged until execve; the forked
    // child has its own copy of both.
    std::vector<char*> envp;
    for (std::string& entry : all) envp.push_back(entry.data());
    envp.push_back(nullptr);
    char* const argv[] = {const_cast<char*>(program.c_str()), nullptr};

    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        // The exit codes 126 (folder not entered) and 127 (exec failed) reach the test as
        // ProcessEnd::code. "output.txt" is opened after chdir, so it lands in folder and is
        // truncated on each start. If open fails, the child keeps the parent's output.
        if (::chdir(folder.c_str()) != 0) ::_exit(126);
        const int out = ::open("output.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out >= 0) {
            ::dup2(out, 1);
            ::dup2(out, 2);
        }
        ::execve(program.c_str(), argv, envp.data());
        ::_exit(127);
    }
    pid_ = child;
    return true;
}

// False when there is no child or kill fails; it does not reap.
bool StationProcess::Send(StopSignal signal) const {
    return pid_ > 0 && ::kill(pid_, SignalNumber(signal)) == 0;
}

// Polls every 20 ms. The deadline is checked after the first poll, so timeoutMs 0 makes exactly
// one check, which callers use to ask whether the child is still running.
std::optional<ProcessEnd> StationProcess::WaitForEnd(int timeoutMs) {
    if (pid_ <= 0) return std::nullopt;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            // Cleared once the child is reaped, so later calls return nothing and Kill does
            // nothing.
            pid_ = 0;
            ProcessEnd result;
            result.exited = WIFEXITED(status);
            if (result.exited) result.code = WEXITSTATUS(status);
            // code stays -1 when a signal ended the child.
            if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
            return result;
        }
        // A waitpid failure other than EINTR returns nothing and leaves pid_ set.
        if (done < 0 && errno != EINTR) return std::nullopt;
        if (std::chrono::steady_clock::now() >= end) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}
