// The station program: builds its objects, opens its window and runs the event loop.
#include "platform/abrupt_end.h"
#include "platform/application.h"
#include "platform/message_box.h"
#include "platform/keyboard/keyboard.h"
#include "station/audio/buffers.h"
#include "station/relay_globals.h"
#include "station/log.h"
#include "station/radio/radio_release.h"
#include "station/ui/main_form.h"

namespace {

int WinMain(int argc, char** argv) {
    // An end that cannot pass through the window's close (an abort, a crash, the display lost)
    // still releases the radio and says why in the log.
    platform::InstallAbruptEndHandlers(StationLastWord);
    platform::ChooseDisplayPlatform();
    platform::Application app(argc, argv);
    NameApplication();
    platform::Application::SetExceptionLogger([](const std::string& text) { CliLog("Exception: " + text); });
    platform::SetKeyboardNoticeSink([](const std::string& text) { SrvLog(text); });
    if (const std::string reason = platform::OffscreenReason(); !reason.empty()) {
        // Nobody sees the window or can answer a box: the station goes on with each box's default
        // answer, and its log keeps what the box said.
        const std::string note = "No window: " + reason +
                                 ". The station runs on the offscreen platform; each message box is logged and "
                                 "answered with its default button.";
        qInfo("Ulmero110d: %s", note.c_str());
        SetStartNote(note);
        platform::AnswerMessageBoxesUnattended([](const std::string& line) { SrvLog(LogSafe(line)); });
    }
    // The log folder, the options and the language files are found in the program's own folder.
    return app.RunMainWindow(Form1, [](TForm1&) {
        // Signals close the window the normal way, so that the radio is unkeyed on the way out.
        platform::InstallSignalHandlers([](const char* name) {
            if (StationLogsOpen()) SrvLog(std::string(name) + ": the station closes and releases the radio");
            if (Form1 != nullptr) Form1->close();
        });
    });
}

}  // namespace

int main(int argc, char** argv) {
    InitRelayGlobals();
    CreateRelayBuffers();
    const int code = WinMain(argc, argv);
    platform::MarkOrderlyEnd();
    return code;
}
