#include "platform/gui.h"

#include "platform/clock.h"
#include "platform/locks.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include <algorithm>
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

void WaitForMessages() {
    if (!IsGuiThread()) return;
    CheckNoSharedLockHeld("WaitForMessages");
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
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

void RunOnGuiAfter(uint32_t ms, std::function<void()> fn) {
    RunOnGui([ms, fn = std::move(fn)]() mutable {
        auto* app = QCoreApplication::instance();
        if (app != nullptr) QTimer::singleShot(std::chrono::milliseconds(ms), Qt::PreciseTimer, app, std::move(fn));
    });
}

void SleepMs(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace platform

// The events waiting when the wait begins run first and are not counted; then the wait lasts until
// its deadline, at least a millisecond even for 0 ms. On the GUI thread it sleeps in the event loop
// and runs each event as it comes (a single-shot timer wakes it at the deadline), so a long wait
// wakes the thread no more often than its events do; elsewhere it is one plain sleep.
void DelayMs(uint32_t ms) {
    // On a worker too: a sleep with such a lock held stalls every other thread that needs it.
    platform::CheckNoSharedLockHeld("DelayMs");
    const bool gui = platform::IsGuiThread();
    platform::ProcessMessages();
    const uint64_t deadline = platform::MonotonicMicros() + std::max<uint64_t>(ms, 1) * 1000;
    if (!gui) {
        for (uint64_t now = platform::MonotonicMicros(); now < deadline; now = platform::MonotonicMicros())
            std::this_thread::sleep_for(std::chrono::microseconds(deadline - now));
        return;
    }
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    for (uint64_t now = platform::MonotonicMicros(); now < deadline; now = platform::MonotonicMicros()) {
        // Set again only when it has fired short of the deadline, which it counts in whole milliseconds.
        if (!wake.isActive()) wake.start(static_cast<int>((deadline - now + 999) / 1000));
        platform::WaitForMessages();
    }
}
