#include "platform/thread_queue.h"

#include <chrono>

namespace platform {

void ThreadMessageQueue::Post(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    {
        std::lock_guard lock(mutex_);
        messages_.push_back({message, wParam, lParam});
    }
    posted_.notify_one();
}

void ThreadMessageQueue::PostQuit() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    posted_.notify_all();
}

bool ThreadMessageQueue::Get(ThreadMessage& out) {
    std::unique_lock lock(mutex_);
    posted_.wait(lock, [&] { return quit_ || !messages_.empty(); });
    if (quit_) return false;
    out = messages_.front();
    messages_.pop_front();
    return true;
}

bool ThreadMessageQueue::GetFor(ThreadMessage& out, uint32_t timeoutMs, bool& timedOut) {
    std::unique_lock lock(mutex_);
    timedOut = !posted_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                 [&] { return quit_ || !messages_.empty(); });
    if (timedOut || quit_) return false;
    out = messages_.front();
    messages_.pop_front();
    return true;
}

void ThreadMessageQueue::Reset() {
    std::lock_guard lock(mutex_);
    messages_.clear();
    quit_ = false;
}

}  // namespace platform
