#include "platform/gui.h"

#include "platform/clock.h"
#include "platform/locks.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <thread>

namespace platform {
namespace {

std::atomic<QThread*> guiThread{nullptr};

// The calls handed to the GUI thread, in the order they came. They travel through our own queue
// rather than inside Qt's event, so every thread that checks the hand-over sees it synchronised.
std::mutex handoverMutex;
std::deque<std::function<void()>> handover;

void RunHandedOver() {
    for (;;) {
        std::function<void()> fn;
        {
            std::lock_guard lock(handoverMutex);
            if (handover.empty()) return;
            fn = std::move(handover.front());
            handover.pop_front();
        }
        fn();
    }
}

}  // namespace

void MarkGuiThread() { guiThread = QThread::currentThread(); }

bool IsGuiThread() { return guiThread.load() != nullptr && QThread::currentThread() == guiThread.load(); }

void ProcessMessages() {
    if (!IsGuiThread()) return;
    CheckNoSharedLockHeld("ProcessMessages");
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    // Deferred deletes are not run by processEvents; objects closed inside nested waits
    // would otherwise pile up until the outer loop returns.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void RunOnGui(std::function<void()> fn) {
    auto* app = QCoreApplication::instance();
    if (app == nullptr) return;
    {
        std::lock_guard lock(handoverMutex);
        handover.push_back(std::move(fn));
    }
    // The event itself carries nothing: it only wakes the GUI thread to run the queue.
    QMetaObject::invokeMethod(app, [] { RunHandedOver(); }, Qt::QueuedConnection);
}

void SleepMs(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace platform

// Only the time spent waiting for the clock to move is counted, not the handlers run at the start
// of each pass; a pass lasts at least a millisecond, so even a wait of 0 ms waits once.
void DelayMs(uint32_t ms) {
    // On a worker too: a sleep with such a lock held stalls every other thread that needs it.
    platform::CheckNoSharedLockHeld("DelayMs");
    const bool gui = platform::IsGuiThread();
    const uint64_t target = static_cast<uint64_t>(ms) * 1000;
    uint64_t elapsed = 0;
    do {
        platform::ProcessMessages();
        const uint64_t t0 = platform::MonotonicMicros();
        uint64_t t1;
        do {
            // About a millisecond per pass: the wait keeps the window alive without spinning.
            if (gui) platform::ProcessMessages();
            platform::SleepMs(1);
            t1 = platform::MonotonicMicros();
        } while (t1 - t0 < 1000);
        elapsed += t1 - t0;
    } while (elapsed < target);
}
