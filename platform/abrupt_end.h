// The ways a program ends without its own shutdown: an abort (SIGABRT, std::terminate), a crash
// signal, a fatal error of the toolkit, a lost display, exit() called from inside a library.
// Each runs the program's last word once, and the end then goes on as it would have.
#pragma once

#include <string>

namespace platform {

// Runs at most once, on whichever thread ends the program and maybe inside a signal handler: it
// may do async-signal-safe work only. `reason` says how the program ends ("SIGABRT", "the display
// is lost (...)"); it stays valid for the call. An end on another thread meanwhile waits for it
// to finish (about 2 s at most) before it goes on.
using LastWord = void (*)(const char* reason);

// Installs the handlers of every such end: the crash and abort signals (each passed on to the
// handler that was there before), the toolkit's fatal and display-loss messages (the messages
// still reach their earlier handler), std::terminate, and exit() and quick_exit() before
// MarkOrderlyEnd. Once, on the GUI thread, before other threads start.
void InstallAbruptEndHandlers(LastWord lastWord);
// The program's own shutdown has run: an exit from here on is an orderly one.
void MarkOrderlyEnd();

// A stack of the calling thread's own for the crash and abort signals, while one lives: without
// it a thread whose stack has overflowed gets no handler, and the program dies with the radio as
// it was. Every thread the program starts makes one first thing in its body; the thread that
// installs the handlers has one from then on. A thread that already has such a stack keeps it.
class AbruptEndStack {
public:
    AbruptEndStack();
    ~AbruptEndStack();
    AbruptEndStack(const AbruptEndStack&) = delete;
    AbruptEndStack& operator=(const AbruptEndStack&) = delete;

private:
    void* mapping_ = nullptr;
    unsigned long length_ = 0;
};

// While one lives, the crash and abort signals sent from outside wait on this thread: their
// handler then runs on another thread or after the scope, never inside what the scope calls (a
// library that holds its own lock there, which the last word takes as well).
class AbruptEndHeld {
public:
    AbruptEndHeld();
    ~AbruptEndHeld();
    AbruptEndHeld(const AbruptEndHeld&) = delete;
    AbruptEndHeld& operator=(const AbruptEndHeld&) = delete;

private:
    alignas(8) unsigned char saved_[128];  // the thread's signal mask before the scope
    bool restore_ = false;
};

// The file that LineAtOnce appends to; the local time's offset from UTC is taken now as well.
// GUI thread.
void PrepareLineAtOnce(const std::string& path);
// Async-signal-safe: "dd.mm.yyyy hh:mm:ss: " (local time, the offset taken by PrepareLineAtOnce),
// the parts in turn, CR LF, appended to that file in one write. Nothing before a file is prepared.
void LineAtOnce(const char* first, const char* second = "", const char* third = "");
// Async-signal-safe: a pause of about `ms` milliseconds.
void PauseAtOnce(int ms);

}  // namespace platform
