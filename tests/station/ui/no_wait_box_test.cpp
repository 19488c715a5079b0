// The box nobody waits for: the call returns at once, one box stands for each text while it is
// open, and the close of the program closes it with the boxes that are waited for.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>

#include "platform/gui.h"
#include "platform/message_box.h"

namespace {

void DeleteClosedBoxes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

TEST(NoWaitBox, OneBoxPerOpenTextAndClosedWithTheProgram) {
    ASSERT_TRUE(platform::IsGuiThread());
    platform::AnswerMessageBoxesByDefault(false);
    const int before = platform::OpenMessageBoxCount();
    const std::string text = "Cannot listen on port 5080: Address already in use";
    platform::ShowMessageNoWait(text, "Exception");
    platform::ShowMessageNoWait(text, "Exception");
    EXPECT_EQ(platform::OpenMessageBoxCount(), before + 1) << "the same report opened a second box";
    platform::ShowMessageNoWait("Cannot listen on port 5081: Address already in use", "Exception");
    EXPECT_EQ(platform::OpenMessageBoxCount(), before + 2);

    platform::AnswerMessageBoxesByDefault(true);
    DeleteClosedBoxes();
    EXPECT_EQ(platform::OpenMessageBoxCount(), before) << "a box outlived the close";
    platform::ShowMessageNoWait(text, "Exception");
    EXPECT_EQ(platform::OpenMessageBoxCount(), before) << "a box opened while the program closes";
    platform::AnswerMessageBoxesByDefault(false);

    // Once closed, the same report opens its box again.
    platform::ShowMessageNoWait(text, "Exception");
    EXPECT_EQ(platform::OpenMessageBoxCount(), before + 1);
    platform::AnswerMessageBoxesByDefault(true);
    DeleteClosedBoxes();
    platform::AnswerMessageBoxesByDefault(false);
}

}  // namespace
