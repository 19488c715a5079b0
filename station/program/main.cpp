// The station program: builds its objects, opens its window and runs the event loop.
#include "platform/application.h"
#include "platform/keyboard/keyboard.h"
#include "station/audio/buffers.h"
#include "station/relay_globals.h"
#include "station/log.h"
#include "station/ui/main_form.h"

namespace {

int WinMain(int argc, char** argv) {
    platform::Application app(argc, argv);
    NameApplication();
    platform::Application::SetExceptionLogger([](const std::string& text) { CliLog("Exception: " + text); });
    platform::SetKeyboardNoticeSink([](const std::string& text) { SrvLog(text); });
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        qInfo("Ulmero110d: no display in use, the window is drawn offscreen");
    // The log folder, the options and the language files are found in the program's own folder.
    return app.RunMainWindow(Form1, [](TForm1&) {
        // Signals close the window the normal way, so that the radio is unkeyed on the way out.
        platform::InstallSignalHandlers([] { if (Form1 != nullptr) Form1->close(); });
    });
}

}  // namespace

int main(int argc, char** argv) {
    InitRelayGlobals();
    CreateRelayBuffers();
    return WinMain(argc, argv);
}
