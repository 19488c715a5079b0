/*
 * Implements the application: every event delivery runs inside RunGuarded, so an exception from
 * any handler goes to the logger set by SetExceptionLogger and into a message box instead of
 * leaving notify. ChooseDisplayPlatform, run before the constructor, records whether it set the
 * platform list and which displays were named; the constructor and OffscreenReason read that
 * state. Signal handlers write each signal's number as one byte into a pipe whose read end a
 * socket notifier watches on the GUI thread, which turns each byte back into a name for onSignal.
 */
#include "platform/application.h"

#include <QSocketNotifier>

#include <csignal>
#include <exception>
#include <utility>
#include <fcntl.h>
#include <unistd.h>

#include "platform/gui.h"
#include "platform/message_box.h"

namespace platform {
namespace {

// Empty until SetExceptionLogger is called; both Show functions then skip logging and only show
// the box.
std::function<void(const std::string&)> exceptionLogger;
// OnSignal writes through [1], the GUI thread reads through [0]; both stay -1 until
// InstallSignalHandlers opens the pipe.
int signalPipe[2] = {-1, -1};

constexpr const char* PlatformVariable = "QT_QPA_PLATFORM";
// Set by ChooseDisplayPlatform before the Application is built; the GUI thread's only.
bool platformChosen = false;
std::string namedDisplays;  // "DISPLAY=:0" and the like, for the reason text

struct CloseSignal {
    int number;
    const char* name;
};
// The signals that get a handler, and the names onSignal receives; CloseSignalName searches this
// table.
constexpr CloseSignal closeSignals[] = {
    {SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}, {SIGQUIT, "SIGQUIT"}};

void OnSignal(int number) {
    const char byte = static_cast<char>(number);
    // Only async-signal-safe work here: the GUI thread picks the byte up.
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &byte, 1);
}

const char* CloseSignalName(int number) {
    for (const CloseSignal& close : closeSignals)
        if (close.number == number) return close.name;
    // Fallback for a byte that matches no entry of the table.
    return "a signal";
}

}  // namespace

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
    MarkGuiThread();
    // The program's children choose their own platform.
    if (platformChosen) qunsetenv(PlatformVariable);
}

bool Application::notify(QObject* receiver, QEvent* event) {
    bool handled = false;
    // If the handler throws, handled stays false, so the event counts as not handled.
    RunGuarded([&] { handled = QApplication::notify(receiver, event); });
    return handled;
}

void Application::RunGuarded(const std::function<void()>& body) {
    try {
        body();
    } catch (const std::exception& e) {
        ShowException(e.what());
    } catch (...) {
        // Objects not derived from std::exception carry no text, so the box gets an empty one.
        ShowException(std::string());
    }
}

void Application::SetExceptionLogger(std::function<void(const std::string&)> fn) {
    exceptionLogger = std::move(fn);
}

void Application::ShowException(const std::string& text) {
    if (exceptionLogger) exceptionLogger(text);
    MessageBox(text, "Exception");
}

void Application::ShowExceptionNoWait(const std::string& text) {
    if (exceptionLogger) exceptionLogger(text);
    ShowMessageNoWait(text, "Exception");
}

void ChooseDisplayPlatform() {
    platformChosen = false;
    namedDisplays.clear();
    // A platform the user named is kept untouched; platformChosen stays false, so OffscreenReason
    // blames the variable.
    if (!qEnvironmentVariableIsEmpty(PlatformVariable)) return;
    // The toolkit tries each platform of the list in turn and takes the first that starts.
    QByteArray platforms;
    // X11 comes before Wayland: with DISPLAY=:0 and WAYLAND_DISPLAY=wayland-0 set, the list
    // becomes "xcb;wayland;offscreen" and namedDisplays "DISPLAY=:0, WAYLAND_DISPLAY=wayland-0".
    for (const auto& [variable, platform] : {std::pair{"DISPLAY", "xcb"}, std::pair{"WAYLAND_DISPLAY", "wayland"}}) {
        if (qEnvironmentVariableIsEmpty(variable)) continue;
        namedDisplays += (namedDisplays.empty() ? "" : ", ") + std::string(variable) + "=" + qgetenv(variable).toStdString();
        platforms += QByteArray(platform) + ';';
    }
    // Offscreen always ends the list, so with no display named the value is just "offscreen".
    qputenv(PlatformVariable, platforms + "offscreen");
    platformChosen = true;
}

std::string OffscreenReason() {
    // Any platform but offscreen means a display was reached, so there is no reason to give.
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) return std::string();
    if (!platformChosen) return std::string(PlatformVariable) + " names the offscreen platform";
    if (namedDisplays.empty()) return "no display is named (DISPLAY and WAYLAND_DISPLAY are unset)";
    return "the display cannot be reached (" + namedDisplays + ")";
}

void InstallSignalHandlers(std::function<void(const char* name)> onSignal) {
    std::signal(SIGPIPE, SIG_IGN);
    // SIGPIPE is already ignored even if the pipe fails; then no close handler is installed.
    // Non-blocking ends keep the handler's write from blocking and let the reading loop stop when
    // empty.
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    // Parented to the application, so it lives as long as the application does.
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, [onSignal = std::move(onSignal)] {
        // All read before any call: the station's close waits with the event loop running.
        char buffer[16];
        ssize_t count = 0;
        // At most 16 bytes per activation; bytes left over keep the read end readable, so the
        // notifier fires again.
        for (ssize_t got; count < static_cast<ssize_t>(sizeof buffer) &&
                          (got = ::read(signalPipe[0], buffer + count, sizeof buffer - count)) > 0;)
            count += got;
        // Read through unsigned char so the byte maps back to the signal number without sign
        // extension.
        for (ssize_t i = 0; i < count; ++i) onSignal(CloseSignalName(static_cast<unsigned char>(buffer[i])));
    });
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // System calls the signal interrupts resume instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    for (const CloseSignal& close : closeSignals) sigaction(close.number, &action, nullptr);
}

}  // namespace platform
