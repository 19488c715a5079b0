// The socket components need an event loop on the thread that owns them.
#include <QCoreApplication>

#include <gtest/gtest.h>

#include "platform/gui.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    platform::MarkGuiThread();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
