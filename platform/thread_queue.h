// A worker thread's message queue: posted messages in order, a blocking get, and a quit message.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

namespace platform {

struct ThreadMessage {
    uint32_t message = 0;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
};

class ThreadMessageQueue {
public:
    // Never blocks. The quit message takes its place in the order: messages posted before it are
    // still delivered, those after it never are.
    void Post(uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0);
    void PostQuit();
    // Waits for the next message; false once the quit message is reached.
    bool Get(ThreadMessage& out);
    // Waits at most timeoutMs; false on quit or time-out (timedOut tells which).
    bool GetFor(ThreadMessage& out, uint32_t timeoutMs, bool& timedOut);
    // Forgets a quit message and everything queued, so the queue can serve a new thread.
    void Reset();

private:
    std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<ThreadMessage> messages_;
    bool quitQueued_ = false;  // a quit message is in messages_ (or was reached)
};

}  // namespace platform
