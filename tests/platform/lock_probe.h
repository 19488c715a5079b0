// Runs one blocking step on its own thread, so that a test can tell, with bounded waits, whether
// the step is held up by a lock another thread holds.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

class BlockingStep {
public:
    explicit BlockingStep(std::function<void()> step)
        : thread_([this, step = std::move(step)] {
              step();
              done_ = true;
          }) {}
    ~BlockingStep() {
        if (thread_.joinable()) thread_.join();
    }
    BlockingStep(const BlockingStep&) = delete;
    BlockingStep& operator=(const BlockingStep&) = delete;

    // True when the step finished within ms milliseconds.
    bool FinishesWithin(int ms) const {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!done_) {
            if (std::chrono::steady_clock::now() >= end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

private:
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// Takes a lock on its own thread and keeps it until Release; the lock is taken when the
// constructor returns.
class HeldOnOtherThread {
public:
    HeldOnOtherThread(std::function<void()> take, std::function<void()> give)
        : thread_([this, take = std::move(take), give = std::move(give)] {
              take();
              held_ = true;
              while (!release_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
              give();
          }) {
        while (!held_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~HeldOnOtherThread() { Release(); }
    HeldOnOtherThread(const HeldOnOtherThread&) = delete;
    HeldOnOtherThread& operator=(const HeldOnOtherThread&) = delete;

    void Release() {
        release_ = true;
        if (thread_.joinable()) thread_.join();
    }

private:
    std::atomic<bool> held_{false};
    std::atomic<bool> release_{false};
    std::thread thread_;
};

// Long enough for a thread that is free to go to have gone, short enough to keep tests quick.
inline constexpr int BlockedForMs = 150;
// The bound on a wait that must end once the lock is free.
inline constexpr int FreedWithinMs = 3000;
