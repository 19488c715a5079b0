// One application for the in-process tests of the UDP link, built as the program builds it: the
// station's objects first, then the application on the GUI thread, whose queued calls the link's
// threads hand their window changes to.
#include "tests/station/station_test_main.h"

#if defined(__SANITIZE_THREAD__)
// Qt and the GLib under it are not built with ThreadSanitizer: the raster painter's pool threads,
// which the window's pictures are drawn with, share memory through atomics it cannot see. Those
// reports are left out; the link's threads and their hand-overs to the GUI thread stay checked.
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_options() {
    return "ignore_noninstrumented_modules=1";
}
extern "C" const char* __tsan_default_suppressions() {
    return "race:station/ui/artwork.cpp\n"
           "race:libQt6Gui.so.6\n"
           "race:libglib-2.0.so.0\n";
}
#endif

int main(int argc, char** argv) { return RunStationTests(argc, argv); }
