#include "platform/thread_queue.h"

#include <chrono>

namespace platform {
namespace {
// The quit message's own number, as a thread's message loop knows it.
constexpr uint32_t kQuitMessage = 0x0012;
}

void ThreadMessageQueue::Post(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    {
        std::lock_guard lock(mutex_);
        if (quitQueued_) return;
        messages_.push_back({message, wParam, lParam});
    }
    posted_.notify_one();
}

void ThreadMessageQueue::PostQuit() {
    {
        std::lock_guard lock(mutex_);
        if (quitQueued_) return;
        quitQueued_ = true;
        messages_.push_back({kQuitMessage, 0, 0});
    }
    posted_.notify_all();
}

bool ThreadMessageQueue::Get(ThreadMessage& out) {
    bool timedOut = false;
    for (;;) {
        if (GetFor(out, 1000u * 60u * 60u, timedOut)) return true;
        if (!timedOut) return false;
    }
}

bool ThreadMessageQueue::GetFor(ThreadMessage& out, uint32_t timeoutMs, bool& timedOut) {
    std::unique_lock lock(mutex_);
    timedOut = !posted_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return !messages_.empty(); });
    if (timedOut) return false;
    const ThreadMessage next = messages_.front();
    // The quit message stays at the front, so every later Get sees it too.
    if (quitQueued_ && messages_.size() == 1 && next.message == kQuitMessage) return false;
    messages_.pop_front();
    out = next;
    return true;
}

void ThreadMessageQueue::Reset() {
    std::lock_guard lock(mutex_);
    messages_.clear();
    quitQueued_ = false;
}

}  // namespace platform
