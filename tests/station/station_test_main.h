// The body of main for the in-process test programs of the station, built as the program builds
// it: the station's objects first, then the application on the GUI thread.
#pragma once

#include <gtest/gtest.h>

#include "platform/application.h"
#include "station/audio/buffers.h"
#include "station/relay_globals.h"

inline int RunStationTests(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    InitRelayGlobals();
    CreateRelayBuffers();
    platform::Application app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
