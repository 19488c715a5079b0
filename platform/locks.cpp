#include "platform/locks.h"

namespace platform {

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
    ++readers_[self];
}

void MultiReadExclusiveWriteSync::EndRead() {
    const auto self = std::this_thread::get_id();
    std::lock_guard lock(mutex_);
    auto it = readers_.find(self);
    if (it == readers_.end()) return;
    if (--it->second <= 0) readers_.erase(it);
    changed_.notify_all();
}

void MultiReadExclusiveWriteSync::BeginWrite() {
    const auto self = std::this_thread::get_id();
    std::unique_lock lock(mutex_);
    if (writeDepth_ > 0 && writer_ == self) {
        ++writeDepth_;
        return;
    }
    changed_.wait(lock, [&] { return writeDepth_ == 0 && !OthersRead(self); });
    writer_ = self;
    writeDepth_ = 1;
}

void MultiReadExclusiveWriteSync::EndWrite() {
    std::lock_guard lock(mutex_);
    if (writeDepth_ == 0) return;
    if (--writeDepth_ == 0) writer_ = std::thread::id{};
    changed_.notify_all();
}

}  // namespace platform
