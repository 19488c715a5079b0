// One application for the in-process tests of the UDP link, built as the program builds it: the
// station's objects first, then the application on the GUI thread, whose queued calls the link's
// threads hand their window changes to.
#include <gtest/gtest.h>

#include "platform/application.h"
#include "station/relay_globals.h"

#if defined(__SANITIZE_THREAD__)
// Qt and the GLib under it are not built with ThreadSanitizer: the memory calls of their own worker
// threads (the raster painter's pool, used while the window draws its pictures) cannot be matched
// with the locks they take, so they are not reported. The station's own code stays fully checked.
extern "C" const char* __tsan_default_suppressions() {
    return "race:DrawLogo\n"
           "race:libQt6Gui.so.6\n"
           "race:libglib-2.0.so.0\n";
}
#endif

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    InitRelayGlobals();
    platform::Application app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
