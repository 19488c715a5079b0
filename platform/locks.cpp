/*
 * Keeps a per-thread count of the AnyThread locks held, which CriticalSection and
 * MultiReadExclusiveWriteSync raise and lower, and CheckNoSharedLockHeld aborts when checks are
 * enabled and that count is nonzero. The read/write lock keeps a per-thread read depth and a
 * writer id with its depth under one mutex. Every release notifies the condition variable, and
 * waiters re-test their condition.
 */
#include "platform/locks.h"

#include <cstdio>
#include <cstdlib>

namespace platform {
namespace {

thread_local int heldShared = 0;

}  // namespace

namespace detail {

void NoteLockTaken(LockScope scope) {
    if (scope == LockScope::AnyThread) ++heldShared;
}

void NoteLockReleased(LockScope scope) {
    // An unmatched release never drives the count below zero.
    if (scope == LockScope::AnyThread && heldShared > 0) --heldShared;
}

}  // namespace detail

int HeldSharedLocks() { return heldShared; }

bool LockChecksEnabled() {
#ifdef RELAY_LOCK_CHECKS
    return true;
#else
    return false;
#endif
}

void CheckNoSharedLockHeld(const char* where) {
    if (!LockChecksEnabled() || heldShared == 0) return;
    std::fprintf(stderr, "Lock rule broken: %s while this thread holds %d lock(s) that worker threads take\n",
                 where, heldShared);
    std::fflush(stderr);
    std::abort();
}

bool MultiReadExclusiveWriteSync::OthersRead(std::thread::id self) const {
    for (const auto& [id, depth] : readers_)
        if (id != self && depth > 0) return true;
    return false;
}

void MultiReadExclusiveWriteSync::BeginRead() {
    const auto self = std::this_thread::get_id();
    std::unique_lock lock(mutex_);
    // The writer reads freely; a thread already reading nests without waiting for writers.
    changed_.wait(lock, [&] { return writeDepth_ == 0 || writer_ == self; });
    // Nested reads raise this thread's depth: after two BeginRead and one EndRead the depth is 1
    // and the entry stays.
    ++readers_[self];
    detail::NoteLockTaken(scope_);
}

void MultiReadExclusiveWriteSync::EndRead() {
    const auto self = std::this_thread::get_id();
    std::lock_guard lock(mutex_);
    auto it = readers_.find(self);
    // A thread that holds no read returns here, leaving the count untouched.
    if (it == readers_.end()) return;
    detail::NoteLockReleased(scope_);
    if (--it->second <= 0) readers_.erase(it);
    changed_.notify_all();
}

void MultiReadExclusiveWriteSync::BeginWrite() {
    const auto self = std::this_thread::get_id();
    std::unique_lock lock(mutex_);
    // The current writer re-entering only deepens its hold.
    if (writeDepth_ > 0 && writer_ == self) {
        ++writeDepth_;
        detail::NoteLockTaken(scope_);
        return;
    }
    // This thread's own reads are excluded, so a reader that asks to write waits only for the
    // other readers.
    changed_.wait(lock, [&] { return writeDepth_ == 0 && !OthersRead(self); });
    writer_ = self;
    writeDepth_ = 1;
    detail::NoteLockTaken(scope_);
}

void MultiReadExclusiveWriteSync::EndWrite() {
    std::lock_guard lock(mutex_);
    // A call from any thread other than the writer is ignored.
    if (writeDepth_ == 0 || writer_ != std::this_thread::get_id()) return;
    detail::NoteLockReleased(scope_);
    if (--writeDepth_ == 0) writer_ = std::thread::id{};
    changed_.notify_all();
}

}  // namespace platform
