#include "platform/abrupt_end.h"

#include <QtGlobal>
#include <QString>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>

namespace platform {
namespace {

std::atomic<LastWord> lastWord{nullptr};
std::atomic<long> speaker{0};  // the thread that says the last word, 0 before any end
std::atomic<bool> said{false};
std::atomic<bool> orderly{false};

// The release of the radio takes well under a second; an end that waited longer than this would
// hang on a word that itself hangs.
constexpr int SecondEndWaitMs = 2000;

long ThisThread() { return syscall(SYS_gettid); }

// Once, whichever way comes first: a second way out (abort() after the toolkit's fatal message,
// a crash in exit()'s destructors) finds the word said. One on another thread while the word is
// under way waits for it: its end would kill the process in the middle of the release. One on
// the speaking thread (a fault inside the word) cannot wait for itself.
void Speak(const char* reason) {
    const long self = ThisThread();
    long first = 0;
    if (!speaker.compare_exchange_strong(first, self)) {
        if (first != self)
            for (int waited = 0; !said && waited < SecondEndWaitMs; ++waited) PauseAtOnce(1);
        return;
    }
    if (LastWord word = lastWord.load()) word(reason);
    said = true;
}

struct FatalSignal {
    int number;
    const char* name;
    struct sigaction before;
    bool installed;
};

// The signals whose default ends the program at once, by a fault or by an abort.
FatalSignal fatalSignals[] = {
    {SIGABRT, "SIGABRT", {}, false}, {SIGSEGV, "SIGSEGV", {}, false}, {SIGBUS, "SIGBUS", {}, false},
    {SIGFPE, "SIGFPE", {}, false},   {SIGILL, "SIGILL", {}, false},   {SIGSYS, "SIGSYS", {}, false},
};

void OnFatalSignal(int number, siginfo_t* info, void*) {
    const int savedErrno = errno;
    for (FatalSignal& fatal : fatalSignals) {
        if (fatal.number != number) continue;
        Speak(fatal.name);
        // The handler that was there before takes the signal: a fault comes again when this
        // returns, a sent signal is sent again and arrives once this returns.
        sigaction(number, &fatal.before, nullptr);
        if (info == nullptr || info->si_code <= 0) raise(number);
    }
    errno = savedErrno;
}

void InstallFatalSignals() {
    struct sigaction action {};
    action.sa_sigaction = OnFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (FatalSignal& fatal : fatalSignals) {
        struct sigaction before {};
        if (sigaction(fatal.number, nullptr, &before) != 0) continue;
        // An ignored signal ends nothing; it stays ignored.
        if (!(before.sa_flags & SA_SIGINFO) && before.sa_handler == SIG_IGN) continue;
        fatal.before = before;
        fatal.installed = sigaction(fatal.number, &action, nullptr) == 0;
    }
}

QtMessageHandler messagesBefore = nullptr;

// The platform plugins end the program with exit(1) right after one of these.
bool DisplayLost(const QString& message) {
    return message.startsWith(QLatin1String("The X11 connection broke")) ||
           message.startsWith(QLatin1String("The Wayland connection broke"));
}

void OnMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtFatalMsg) {
        Speak(("a fatal error of the toolkit (" + message + ")").toLocal8Bit().constData());
    } else if (DisplayLost(message)) {
        Speak(("the display is lost (" + message + ")").toLocal8Bit().constData());
    }
    if (messagesBefore != nullptr) {
        messagesBefore(type, context, message);
    } else {
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
    }
}

std::terminate_handler terminateBefore = nullptr;

[[noreturn]] void OnTerminate() {
    std::string reason = "std::terminate";
    if (const std::exception_ptr escaped = std::current_exception()) {
        try {
            std::rethrow_exception(escaped);
        } catch (const std::exception& e) {
            reason += std::string(" (") + e.what() + ")";
        } catch (...) {
            reason += " (an exception that is no std::exception)";
        }
    }
    Speak(reason.c_str());
    if (terminateBefore != nullptr) terminateBefore();
    std::abort();
}

void OnExit() {
    if (!orderly) Speak("exit() outside the shutdown");
}

constexpr size_t PathRoom = 4096;
char linePath[PathRoom];
std::atomic<bool> linePathReady{false};
std::atomic<long> localOffsetSeconds{0};

// The civil date of a day count from 1970-01-01 (proleptic Gregorian), without any library call.
void CivilDate(long long days, int& year, int& month, int& day) {
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const long long dayOfEra = days - era * 146097;
    const long long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const long long monthIndex = (5 * dayOfYear + 2) / 153;
    day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    year = static_cast<int>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
}

// Appends text to out (of room bytes, one kept for the end) at length; the new length.
size_t Put(char* out, size_t room, size_t length, const char* text) {
    while (*text != '\0' && length + 1 < room) out[length++] = *text++;
    out[length] = '\0';
    return length;
}

size_t PutNumber(char* out, size_t room, size_t length, long long value, int digits) {
    char text[24];
    text[digits] = '\0';
    for (int i = digits - 1; i >= 0; --i, value /= 10) text[i] = static_cast<char>('0' + value % 10);
    return Put(out, room, length, text);
}

// Room for the handler and the last word (the port library's write, one log line) with a margin
// for what a sanitizer adds.
constexpr size_t SignalStackBytes = 64 * 1024;

}  // namespace

void InstallAbruptEndHandlers(LastWord word) {
    lastWord = word;
    // Kept for the life of the process: an end may come in exit()'s last steps.
    static const AbruptEndStack* const installingThreadStack = new AbruptEndStack;
    (void)installingThreadStack;
    InstallFatalSignals();
    messagesBefore = qInstallMessageHandler(OnMessage);
    terminateBefore = std::set_terminate(OnTerminate);
    std::atexit(OnExit);
    std::at_quick_exit(OnExit);
}

void MarkOrderlyEnd() { orderly = true; }

AbruptEndHeld::AbruptEndHeld() {
    static_assert(sizeof(sigset_t) <= sizeof saved_);
    sigset_t held;
    sigemptyset(&held);
    for (const FatalSignal& fatal : fatalSignals)
        if (fatal.installed) sigaddset(&held, fatal.number);
    restore_ = pthread_sigmask(SIG_BLOCK, &held, reinterpret_cast<sigset_t*>(saved_)) == 0;
}

AbruptEndHeld::~AbruptEndHeld() {
    if (restore_) pthread_sigmask(SIG_SETMASK, reinterpret_cast<const sigset_t*>(saved_), nullptr);
}

AbruptEndStack::AbruptEndStack() {
    stack_t current{};
    if (sigaltstack(nullptr, &current) != 0 || (current.ss_flags & SS_DISABLE) == 0) return;
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t size = std::max<size_t>(SignalStackBytes, 4 * static_cast<size_t>(SIGSTKSZ));
    void* mapping = mmap(nullptr, page + size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (mapping == MAP_FAILED) return;
    // A guard page below: a handler that overflows this stack too faults instead of writing
    // over whatever lies beneath.
    mprotect(mapping, page, PROT_NONE);
    stack_t own{};
    own.ss_sp = static_cast<char*>(mapping) + page;
    own.ss_size = size;
    if (sigaltstack(&own, nullptr) != 0) {
        munmap(mapping, page + size);
        return;
    }
    mapping_ = mapping;
    length_ = page + size;
}

AbruptEndStack::~AbruptEndStack() {
    if (mapping_ == nullptr) return;
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && current.ss_sp != nullptr &&
        static_cast<char*>(current.ss_sp) > static_cast<char*>(mapping_) &&
        static_cast<char*>(current.ss_sp) < static_cast<char*>(mapping_) + length_) {
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
    }
    munmap(mapping_, length_);
}

void PrepareLineAtOnce(const std::string& path) {
    linePathReady = false;
    std::snprintf(linePath, sizeof linePath, "%s", path.c_str());
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    localOffsetSeconds = local.tm_gmtoff;
    linePathReady = path.size() < PathRoom;
}

void LineAtOnce(const char* first, const char* second, const char* third) {
    if (!linePathReady) return;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const long long local = static_cast<long long>(now.tv_sec) + localOffsetSeconds.load();
    const long long days = (local >= 0 ? local : local - 86399) / 86400;
    const long long secondOfDay = local - days * 86400;
    int year = 0, month = 0, day = 0;
    CivilDate(days, year, month, day);
    char line[1024];
    size_t length = 0;
    length = PutNumber(line, sizeof line, length, day, 2);
    length = Put(line, sizeof line, length, ".");
    length = PutNumber(line, sizeof line, length, month, 2);
    length = Put(line, sizeof line, length, ".");
    length = PutNumber(line, sizeof line, length, year, 4);
    length = Put(line, sizeof line, length, " ");
    length = PutNumber(line, sizeof line, length, secondOfDay / 3600, 2);
    length = Put(line, sizeof line, length, ":");
    length = PutNumber(line, sizeof line, length, secondOfDay / 60 % 60, 2);
    length = Put(line, sizeof line, length, ":");
    length = PutNumber(line, sizeof line, length, secondOfDay % 60, 2);
    length = Put(line, sizeof line, length, ": ");
    // The end of line has its room kept, however long the text.
    length = Put(line, sizeof line - 2, length, first);
    length = Put(line, sizeof line - 2, length, second);
    length = Put(line, sizeof line - 2, length, third);
    length = Put(line, sizeof line, length, "\r\n");
    const int savedErrno = errno;
    const int fd = ::open(linePath, O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd >= 0) {
        [[maybe_unused]] const ssize_t written = ::write(fd, line, length);
        ::close(fd);
    }
    errno = savedErrno;
}

void PauseAtOnce(int ms) {
    const int savedErrno = errno;
    timespec pause{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
    errno = savedErrno;
}

}  // namespace platform
