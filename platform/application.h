// The application object: one event loop, and an exception display for whatever escapes a
// handler, so that no handler's exception ends the program.
#pragma once

#include <QApplication>
#include <QTimer>

#include <functional>
#include <string>
#include <type_traits>

#include "platform/files.h"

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

    // The run both programs share once their application is named. The program's own folder becomes
    // the working folder, since the program's files lie next to it. Then, guarded, the main window
    // is built and kept in `window` for the run, given to beforeShow, shown, and started by its
    // FormCreate once the event loop runs, so that the start's waits and panels are seen.
    template <class Form>
    int RunMainWindow(Form*& window, const std::type_identity_t<std::function<void(Form&)>>& beforeShow = {}) {
        ChangeToFolder(ProgramFolder());
        RunGuarded([&window, &beforeShow] {
            Form form;
            window = &form;
            if (beforeShow) beforeShow(form);
            form.show();
            QTimer::singleShot(0, &form, [&form] { form.FormCreate(); });
            QApplication::exec();
            window = nullptr;
        });
        return 0;
    }
};

// Run before the Application is built. Unless QT_QPA_PLATFORM names the platform, the program
// uses the display that DISPLAY (X11) or WAYLAND_DISPLAY names, and the offscreen platform when
// none is named or the one named cannot be reached, where the toolkit alone would end the program.
// The program's children do not inherit the choice.
void ChooseDisplayPlatform();
// Once the Application is built: empty while a display shows the window, otherwise why the
// program runs offscreen.
std::string OffscreenReason();

// SIGTERM, SIGINT, SIGHUP and SIGQUIT call onSignal with the signal's name ("SIGQUIT") on the GUI
// thread, once for each signal (the station closes its window); SIGPIPE is ignored for the whole
// process, so a closed socket never ends the station.
void InstallSignalHandlers(std::function<void(const char* name)> onSignal);

}  // namespace platform
