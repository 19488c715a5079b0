// One application for every in-process test of the window and its routines, built as the program
// builds it: the station's objects first, then the application on the GUI thread.
#include <gtest/gtest.h>

#include "platform/application.h"
#include "station/relay_globals.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    InitRelayGlobals();
    platform::Application app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
