#include "station/net/tick_schedule.h"

#include <QDeadlineTimer>
#include <QTimer>
#include <QVariant>

#include <algorithm>

namespace {

// Kept on the timer itself, so each window's timers carry their own schedule.
constexpr const char* DueAt = "tickDueAt";          // deadline of the suspended tick
constexpr const char* FullInterval = "tickFullMs";  // the interval a shortened run returns to

void RestoreFullInterval(QTimer& timer) {
    const QVariant full = timer.property(FullInterval);
    if (!full.isValid()) return;
    timer.setProperty(FullInterval, QVariant());
    timer.setInterval(full.toInt());
}

}  // namespace

QTimer* NewTick(QObject* owner, const char* name, int interval) {
    auto* timer = new QTimer(owner);
    timer->setObjectName(name);
    timer->setInterval(interval);
    timer->setTimerType(Qt::CoarseTimer);
    return timer;
}

void SuspendTick(QTimer& timer) {
    if (timer.isActive())
        timer.setProperty(DueAt, QDeadlineTimer(timer.remainingTime()).deadline());
    timer.stop();
}

void ResumeTick(QTimer& timer) {
    if (timer.isActive()) return;
    const QVariant due = timer.property(DueAt);
    timer.setProperty(DueAt, QVariant());
    if (!due.isValid()) {
        timer.start();
        return;
    }
    QDeadlineTimer deadline;
    deadline.setDeadline(due.toLongLong());
    const QVariant shortened = timer.property(FullInterval);
    const int full = shortened.isValid() ? shortened.toInt() : timer.interval();
    const qint64 left = std::max<qint64>(0, deadline.remainingTime());
    if (left >= full) {
        timer.start(full);
        return;
    }
    // The first tick of the shortened run puts the full interval back, after the tick's handler.
    if (!shortened.isValid()) {
        timer.setProperty(FullInterval, full);
        QObject::connect(&timer, &QTimer::timeout, &timer, [t = &timer] { RestoreFullInterval(*t); },
                         Qt::SingleShotConnection);
    }
    timer.start(static_cast<int>(left));
}
