// A program's abrupt end acted out in a child process of the test: the child runs a body that is
// meant to end it by a signal, the test waits for the end within a bound (a child that hangs is
// killed) and learns how it ended. Without core files: a crash here is the point of the test.
#pragma once

#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

// The address and thread sanitizers take a fault for their own report and end the program there:
// the program's handler never sees it.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool SanitizerTakesFaults = true;
#else
constexpr bool SanitizerTakesFaults = false;
#endif

// A page that faults on every access: a crash of a known kind, which no compiler folds away.
inline void FaultNow() {
    static volatile int* const nowhere = [] {
        void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        return static_cast<volatile int*>(page);
    }();
    *nowhere = 1;
}

// Recurses until the thread's stack is gone; the frame's bytes are used, so no call is folded.
inline int OverflowTheStack(int depth) {
    if (depth < 0) return 0;
    volatile char frame[1024];
    frame[depth % sizeof frame] = static_cast<char>(depth);
    return OverflowTheStack(depth + 1) + frame[(depth + 1) % sizeof frame];
}

struct ChildEnd {
    bool inTime = false;  // the child ended within the bound
    int signal = 0;       // the signal that ended it, 0 when it exited
    int code = -1;        // its exit code when it exited
};

// The body runs in a fork of this process; a body that returns exits with code 0.
inline ChildEnd EndInChild(const std::function<void()>& body, int boundMs) {
    const pid_t child = ::fork();
    if (child == 0) {
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        body();
        ::_exit(0);
    }
    ChildEnd end;
    if (child < 0) return end;
    int status = 0;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    pid_t waited = 0;
    while ((waited = ::waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (waited == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        return end;
    }
    end.inTime = waited == child;
    if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
    if (WIFEXITED(status)) end.code = WEXITSTATUS(status);
    return end;
}
