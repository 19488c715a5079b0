// Re-entrant critical sections and the multi-read/exclusive-write lock, with a per-thread count of
// the locks held that worker threads also take.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace platform {

// Who takes a lock. One that worker threads take too must never be held across a wait that runs
// other handlers or blocks (DelayMs, a message pump, a modal box): a worker waiting for it would
// stall for as long as the GUI thread keeps it. A lock only the GUI thread ever takes may be.
enum class LockScope { AnyThread, GuiThreadOnly };

// The AnyThread locks the calling thread holds, each nested entry counted.
int HeldSharedLocks();
// Ends the program with a message naming `where` when the calling thread holds an AnyThread
// lock. Active when built with RELAY_LOCK_CHECKS; otherwise it does nothing.
void CheckNoSharedLockHeld(const char* where);
bool LockChecksEnabled();

namespace detail {
void NoteLockTaken(LockScope scope);
void NoteLockReleased(LockScope scope);
}  // namespace detail

// Re-entrant for its owner thread: the GUI thread re-enters itself through nested event loops.
class CriticalSection {
public:
    explicit CriticalSection(LockScope scope = LockScope::AnyThread) : scope_(scope) {}
    void Enter() {
        mutex_.lock();
        detail::NoteLockTaken(scope_);
    }
    void Leave() {
        detail::NoteLockReleased(scope_);
        mutex_.unlock();
    }
    bool TryEnter() {
        if (!mutex_.try_lock()) return false;
        detail::NoteLockTaken(scope_);
        return true;
    }

private:
    std::recursive_mutex mutex_;
    const LockScope scope_;
};

// Holds a critical section for one scope, so that every path out of it leaves the section.
class CriticalSectionGuard {
public:
    explicit CriticalSectionGuard(CriticalSection& section) : section_(section) { section_.Enter(); }
    ~CriticalSectionGuard() { section_.Leave(); }
    CriticalSectionGuard(const CriticalSectionGuard&) = delete;
    CriticalSectionGuard& operator=(const CriticalSectionGuard&) = delete;

private:
    CriticalSection& section_;
};

// Many readers or one writer. Readers may nest; the writer may take the lock again for
// reading or writing; a thread that reads and then asks to write waits only for the others.
class MultiReadExclusiveWriteSync {
public:
    explicit MultiReadExclusiveWriteSync(LockScope scope = LockScope::AnyThread) : scope_(scope) {}
    void BeginRead();
    void EndRead();
    void BeginWrite();
    void EndWrite();

private:
    bool OthersRead(std::thread::id self) const;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::unordered_map<std::thread::id, int> readers_;
    std::thread::id writer_{};
    int writeDepth_ = 0;
    const LockScope scope_;
};

class ReadGuard {
public:
    explicit ReadGuard(MultiReadExclusiveWriteSync& lock) : lock_(lock) { lock_.BeginRead(); }
    ~ReadGuard() { lock_.EndRead(); }
    ReadGuard(const ReadGuard&) = delete;
    ReadGuard& operator=(const ReadGuard&) = delete;

private:
    MultiReadExclusiveWriteSync& lock_;
};

class WriteGuard {
public:
    explicit WriteGuard(MultiReadExclusiveWriteSync& lock) : lock_(lock) { lock_.BeginWrite(); }
    ~WriteGuard() { lock_.EndWrite(); }
    WriteGuard(const WriteGuard&) = delete;
    WriteGuard& operator=(const WriteGuard&) = delete;

private:
    MultiReadExclusiveWriteSync& lock_;
};

}  // namespace platform
