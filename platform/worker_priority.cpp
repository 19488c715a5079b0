/*
 * Raises the threads that run sound to a higher scheduling and later puts them back. Each
 * SoundWorkerScope registers its kernel thread in Workers. RaiseSoundWorkers turns raising on and
 * raises every registered worker, and a worker that starts later raises itself in its constructor.
 * Each raise tries, in order, real time directly, real time through RealtimeKit on the system bus,
 * a lower nice value directly and a lower nice through the daemon, stopping at the first that
 * works. RestoreSoundWorkers puts back what each raised worker had and the process's real-time
 * limit; all of this state is guarded by Mutex.
 */
#include "platform/worker_priority.h"

#include "platform/realtime_slice.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>

namespace platform {
namespace {

// ---- the system's calls ----

constexpr int kDaemonTimeoutMs = 1000;
// The daemon's bus name, also used as the interface of its methods and properties.
const char* const kDaemonService = "org.freedesktop.RealtimeKit1";
const char* const kDaemonPath = "/org/freedesktop/RealtimeKit1";

bool SetRealtime(int tid, int priority) {
    sched_param param{};
    param.sched_priority = priority;
    // Reset on fork: a program the station starts never inherits real time.
    return ::sched_setscheduler(tid, SCHED_RR | SCHED_RESET_ON_FORK, &param) == 0;
}

// The highest real-time priority RLIMIT_RTPRIO allows, capped at 99; -1 when unlimited, 0 when the
// limit cannot be read.
int RealtimeLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_RTPRIO, &limit) != 0) return 0;
    return limit.rlim_cur == RLIM_INFINITY ? -1 : static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 99));
}

bool SetNice(int tid, int nice) { return ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice) == 0; }

// RLIMIT_NICE of v allows nice values down to 20 - v: a limit of 30 gives -10, anything above 40
// gives -20. An unreadable limit gives 20, and an unlimited one gives -20.
int LowestNice() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NICE, &limit) != 0) return 20;
    if (limit.rlim_cur == RLIM_INFINITY) return -20;
    return 20 - static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 40));
}

// The daemon is asked only from a program with a Qt application (the station): the bus connection
// needs one, and without one nothing of the bus is even set up.
bool DaemonAskable() { return QCoreApplication::instance() != nullptr; }

// Reads one of the daemon's properties through the standard Properties.Get call, waiting at most
// kDaemonTimeoutMs; the reply's variant must convert to an integer.
bool DaemonProperty(QDBusConnection& bus, const char* name, qlonglong& value) {
    QDBusMessage get = QDBusMessage::createMethodCall(kDaemonService, kDaemonPath, "org.freedesktop.DBus.Properties",
                                                      "Get");
    get << QString(kDaemonService) << QString(name);
    const QDBusMessage reply = bus.call(get, QDBus::Block, kDaemonTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return false;
    bool ok = false;
    value = reply.arguments().first().value<QDBusVariant>().variant().toLongLong(&ok);
    return ok;
}

// Sends the thread id as an unsigned 64-bit value followed by the given value; only a method reply
// counts, so an error reply or a time-out gives false.
bool DaemonCall(QDBusConnection& bus, const char* method, int tid, const QVariant& value) {
    QDBusMessage call = QDBusMessage::createMethodCall(kDaemonService, kDaemonPath, kDaemonService, method);
    call << QVariant::fromValue<qulonglong>(static_cast<qulonglong>(tid)) << value;
    return bus.call(call, QDBus::Block, kDaemonTimeoutMs).type() == QDBusMessage::ReplyMessage;
}

// The slice limits are set before the request because the daemon judges the process by them. The
// priority asked for is cut to the daemon's maximum. Only a thread that was granted real time is
// watched, so that SIGXCPU drops it at the soft limit.
bool RealtimeByDaemon(int tid, int priority) {
    if (!DaemonAskable()) return false;
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) return false;
    qlonglong highest = 0, slice = 0;
    if (!DaemonProperty(bus, "MaxRealtimePriority", highest) || highest < 1) return false;
    // The daemon grants real time only to a process whose threads cannot hold a core longer than
    // its slice without blocking; ours block every period.
    if (!DaemonProperty(bus, "RTTimeUSecMax", slice) || slice < 1) return false;
    if (!LimitRealtimeSlice(static_cast<rlim_t>(slice))) return false;
    if (!DaemonCall(bus, "MakeThreadRealtime", tid,
                    QVariant::fromValue<uint>(static_cast<uint>(std::min<qlonglong>(priority, highest)))))
        return false;
    WatchRealtimeThread(tid);
    return true;
}

// The nice asked for is never below the daemon's MinNiceLevel: asking -15 against a minimum of -11
// asks -11.
bool NiceByDaemon(int tid, int nice) {
    if (!DaemonAskable()) return false;
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) return false;
    qlonglong lowest = 0;
    if (!DaemonProperty(bus, "MinNiceLevel", lowest)) return false;
    return DaemonCall(bus, "MakeThreadHighPriority", tid,
                      QVariant::fromValue<int>(static_cast<int>(std::max<qlonglong>(nice, lowest))));
}

// ---- the workers ----

enum class Granted { Nothing, Realtime, Nice };

// What one thread had and got: raised marks that a raise was tried since the last restore, granted
// says which step worked, and the saved fields are what Restore puts back.
struct Worker {
    bool raised = false;
    Granted granted = Granted::Nothing;
    int savedPolicy = SCHED_OTHER;
    sched_param savedParam{};
    int savedNice = 0;
};

// RaiseOn makes workers that start later raise themselves; Logged keeps the log to one line per
// RaiseSoundWorkers.
std::mutex Mutex;
std::map<int, Worker> Workers;
bool RaiseOn = false;
bool Logged = false;
std::function<void(const std::string&)> RaiseLog;
// Starts as the system's own calls; tests replace single entries.
PriorityCalls Calls = SystemPriorityCalls();

std::string Describe(Granted granted, int value, bool byDaemon) {
    const std::string by = byDaemon ? " by RealtimeKit" : "";
    switch (granted) {
    case Granted::Realtime:
        return "Sound workers: real-time priority " + std::to_string(value) + " granted" + by;
    case Granted::Nice:
        return "Sound workers: nice " + std::to_string(value) + " granted" + by;
    case Granted::Nothing:
        break;
    }
    return "Sound workers: no higher priority granted, they run at normal priority";
}

// Under Mutex: the chain for one worker; the line on what it got.
std::string Raise(int tid, Worker& worker) {
    worker.raised = true;
    worker.granted = Granted::Nothing;
    // The thread's scheduling is saved before anything changes it; if sched_getscheduler fails,
    // SCHED_OTHER is kept.
    const int policy = ::sched_getscheduler(tid);
    if (policy >= 0) worker.savedPolicy = policy;
    ::sched_getparam(tid, &worker.savedParam);
    // getpriority can return -1 as a real nice value, so errno, cleared first, is what tells a
    // failure apart; on failure the saved nice is 0.
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
    worker.savedNice = errno == 0 ? nice : 0;

    // E.g. a limit of 10 below kWorkerRealtimePriority asks for 10; -1, unlimited, asks for the
    // full priority.
    const int limit = Calls.realtimeLimit();
    // A limit of 0 may still be passed by the right to raise priorities: the call decides.
    const int priority = limit > 0 ? std::min(kWorkerRealtimePriority, limit) : kWorkerRealtimePriority;
    if (Calls.realtime(tid, priority)) {
        worker.granted = Granted::Realtime;
        return Describe(worker.granted, priority, false);
    }
    // The daemon is asked for the full priority; RealtimeByDaemon cuts it to the daemon's maximum.
    if (Calls.realtimeByDaemon(tid, kWorkerRealtimePriority)) {
        worker.granted = Granted::Realtime;
        return Describe(worker.granted, kWorkerRealtimePriority, true);
    }
    // The nice asked for is never below what RLIMIT_NICE allows. It is set only when it is lower
    // than the thread's current nice, so this step never lowers a thread's priority; otherwise the
    // daemon is asked.
    const int wanted = std::max(kWorkerNice, Calls.lowestNice());
    if (wanted < worker.savedNice && Calls.nice(tid, wanted)) {
        worker.granted = Granted::Nice;
        return Describe(worker.granted, wanted, false);
    }
    if (Calls.niceByDaemon(tid, kWorkerNice)) {
        worker.granted = Granted::Nice;
        return Describe(worker.granted, kWorkerNice, true);
    }
    return Describe(Granted::Nothing, 0, false);
}

// Under Mutex.
void Restore(int tid, Worker& worker) {
    // The thread is taken off the signal handler's list, so a later SIGXCPU no longer resets it.
    ForgetRealtimeThread(tid);
    if (worker.granted == Granted::Realtime)
        ::sched_setscheduler(tid, worker.savedPolicy | SCHED_RESET_ON_FORK, &worker.savedParam);
    // Only what was granted is undone: a worker that got nothing keeps its scheduling.
    if (worker.granted == Granted::Nice) ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), worker.savedNice);
    // Clearing the record sets raised back to false, so a later RaiseSoundWorkers raises the
    // worker again.
    worker = Worker{};
}

// Takes the lock's place: the first line of a raise goes to its log, once, with the lock left.
void LogOnce(std::unique_lock<std::mutex> lock, const std::string& line) {
    // Nothing is logged for an empty line, a line already logged since RaiseSoundWorkers, or a
    // missing log function. The lock is released before the call, so a log that calls back into
    // these functions does not deadlock.
    if (line.empty() || Logged || !RaiseLog) return;
    Logged = true;
    // The function is copied while still under the lock, since RestoreSoundWorkers may clear
    // RaiseLog once the lock is released.
    const auto log = RaiseLog;
    lock.unlock();
    log(line);
}

}  // namespace

PriorityCalls SystemPriorityCalls() {
    return PriorityCalls{SetRealtime, RealtimeLimit, RealtimeByDaemon, SetNice, LowestNice, NiceByDaemon};
}

// An empty function in calls keeps the system's call for that entry, so a test replaces only what
// it needs.
void SetPriorityCallsForTests(PriorityCalls calls) {
    const PriorityCalls system = SystemPriorityCalls();
    std::lock_guard guard(Mutex);
    Calls.realtime = calls.realtime ? calls.realtime : system.realtime;
    Calls.realtimeLimit = calls.realtimeLimit ? calls.realtimeLimit : system.realtimeLimit;
    Calls.realtimeByDaemon = calls.realtimeByDaemon ? calls.realtimeByDaemon : system.realtimeByDaemon;
    Calls.nice = calls.nice ? calls.nice : system.nice;
    Calls.lowestNice = calls.lowestNice ? calls.lowestNice : system.lowestNice;
    Calls.niceByDaemon = calls.niceByDaemon ? calls.niceByDaemon : system.niceByDaemon;
}

// Every worker registers, even while raising is off, so that RaiseSoundWorkers can reach it later.
// With raising on, the worker is raised at once, and its line may be the one that gets logged.
SoundWorkerScope::SoundWorkerScope() : tid_(::gettid()) {
    std::unique_lock lock(Mutex);
    Worker& worker = Workers[tid_];
    if (!RaiseOn) return;
    const std::string line = Raise(tid_, worker);
    LogOnce(std::move(lock), line);
}

// Only unregisters the worker: its scheduling is left as it is.
SoundWorkerScope::~SoundWorkerScope() {
    std::lock_guard guard(Mutex);
    ForgetRealtimeThread(tid_);
    Workers.erase(tid_);
}

void RaiseSoundWorkers(std::function<void(const std::string& line)> log) {
    std::unique_lock lock(Mutex);
    RaiseOn = true;
    // Logged is reset so that each call logs one line again. Workers already raised are skipped,
    // so a second call does not raise them twice.
    Logged = false;
    RaiseLog = std::move(log);
    std::string first;
    for (auto& [tid, worker] : Workers) {
        if (worker.raised) continue;
        const std::string line = Raise(tid, worker);
        // Only the first worker's line is kept for the log.
        if (first.empty()) first = line;
    }
    // Without a worker yet, the first one to start is logged.
    LogOnce(std::move(lock), first);
}

// Turns raising off, so workers that start later stay at normal scheduling; their records stay in
// Workers, cleared to not raised.
void RestoreSoundWorkers() {
    std::lock_guard guard(Mutex);
    RaiseOn = false;
    RaiseLog = {};
    for (auto& [tid, worker] : Workers)
        if (worker.raised) Restore(tid, worker);
    // The process's real-time limit, changed for the daemon, is the process's own again.
    RestoreRealtimeSlice();
}

}  // namespace platform
