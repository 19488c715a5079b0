// One application for the in-process tests of the radio routines, built as the program builds it.
#include "tests/station/station_test_main.h"

#if defined(__SANITIZE_THREAD__)
// Qt is not built with the thread sanitizer: races are reported for instrumented code only.
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_options() { return "ignore_noninstrumented_modules=1"; }
#endif

int main(int argc, char** argv) { return RunStationTests(argc, argv); }
