#include "platform/application.h"

#include <QSocketNotifier>

#include <csignal>
#include <exception>
#include <fcntl.h>
#include <unistd.h>

#include "platform/gui.h"
#include "platform/message_box.h"

namespace platform {
namespace {

std::function<void(const std::string&)> exceptionLogger;
int signalPipe[2] = {-1, -1};

void OnSignal(int) {
    const char byte = 1;
    // Only async-signal-safe work here: the GUI thread picks the byte up.
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &byte, 1);
}

}  // namespace

Application::Application(int& argc, char** argv) : QApplication(argc, argv) { MarkGuiThread(); }

bool Application::notify(QObject* receiver, QEvent* event) {
    bool handled = false;
    RunGuarded([&] { handled = QApplication::notify(receiver, event); });
    return handled;
}

void Application::RunGuarded(const std::function<void()>& body) {
    try {
        body();
    } catch (const std::exception& e) {
        ShowException(e.what());
    } catch (...) {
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

void InstallSignalHandlers(std::function<void()> onSignal) {
    std::signal(SIGPIPE, SIG_IGN);
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, [onSignal = std::move(onSignal)] {
        char buffer[16];
        while (::read(signalPipe[0], buffer, sizeof buffer) > 0) {
        }
        onSignal();
    });
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &action, nullptr);
}

}  // namespace platform
