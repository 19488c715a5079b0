// Keeps a timer's handler from being re-entered by its own next tick while it pumps messages.
#pragma once

class TickGuard {
public:
    explicit TickGuard(bool& running) : running_(running), entered_(!running) { running_ = true; }
    ~TickGuard() {
        if (entered_) running_ = false;
    }
    TickGuard(const TickGuard&) = delete;
    TickGuard& operator=(const TickGuard&) = delete;
    // False when the handler was already running further up the call chain.
    bool Entered() const { return entered_; }

private:
    bool& running_;
    bool entered_;
};
