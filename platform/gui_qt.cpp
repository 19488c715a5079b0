#include "platform/gui.h"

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
