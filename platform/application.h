// The application object: one event loop, and an exception display for whatever escapes a
// handler, so that no handler's exception ends the program.
#pragma once

#include <QApplication>

#include <functional>
#include <string>

namespace platform {

class Application : public QApplication {
public:
    Application(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    // Receives the text of every escaped exception (the station logs it) before it is shown.
    static void SetExceptionLogger(std::function<void(const std::string&)> fn);
    // Runs body; what it throws is logged and shown, never passed on.
    static void RunGuarded(const std::function<void()>& body);
    // Shows an exception's text in a message box; an empty text for objects that are not exceptions.
    static void ShowException(const std::string& text);
    // The same report that the caller does not wait for: logged, and a box left open beside the
    // window while the caller goes on (platform::ShowMessageNoWait).
    static void ShowExceptionNoWait(const std::string& text);
};

// SIGTERM, SIGINT and SIGHUP call onSignal on the GUI thread (the station closes its window);
// SIGPIPE is ignored for the whole process, so a closed socket never ends the station.
void InstallSignalHandlers(std::function<void()> onSignal);

}  // namespace platform
