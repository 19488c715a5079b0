// One application for the in-process tests of the radio routines, built as the program builds it.
#include "tests/station/station_test_main.h"

int main(int argc, char** argv) { return RunStationTests(argc, argv); }
