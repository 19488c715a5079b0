#include "platform/gui.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <atomic>
#include <chrono>
#include <thread>

namespace platform {
namespace {
std::atomic<QThread*> guiThread{nullptr};
}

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
    QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

void SleepMs(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace platform
