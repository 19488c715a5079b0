// Re-entrant critical sections and the multi-read/exclusive-write lock.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace platform {

// Re-entrant for its owner thread: the GUI thread re-enters itself through nested event loops.
class CriticalSection {
public:
    void Enter() { mutex_.lock(); }
    void Leave() { mutex_.unlock(); }
    bool TryEnter() { return mutex_.try_lock(); }

private:
    std::recursive_mutex mutex_;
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
