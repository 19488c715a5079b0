// One application for the installer's in-process tests, offscreen, with the installer's globals
// built first as the program builds them.
#include <gtest/gtest.h>

#include <cstdlib>

#include "installer/installer_globals.h"
#include "platform/application.h"

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    InitInstallerGlobals();
    platform::Application app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
