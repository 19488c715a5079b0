// The THIS panel and the status tick of a started station: its buttons key the radio through the
// fake port library and the panel shows what the radio routines did.
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "station/audio/transmission.h"
#include "station/radio/ptt.h"
#include "tests/station/ui/station_window.h"

namespace {

TEST_F(StationWindow, ThisPanelKeysPulsesAndMutesThroughTheRadioRoutines) {
    UseFakePortLibrary();
    Start();
    ASSERT_NE(pOut32Func, nullptr);
    const size_t start = PortCalls().size();
    auto calls = [&] {
        const auto all = PortCalls();
        return std::vector<std::string>(all.begin() + static_cast<long>(start), all.end());
    };

    QTest::mousePress(form->ThisPTTBtn, Qt::LeftButton);
    QTest::qWait(50);
    EXPECT_EQ(TXOn, 1);
    EXPECT_TRUE(form->ThisTXText->isVisible());
    // Held by the panel: the ticks that pass do not release it, though nothing is received.
    QTest::qWait(400);
    EXPECT_EQ(TXOn, 1);
    QTest::mouseRelease(form->ThisPTTBtn, Qt::LeftButton);
    QTest::qWait(50);
    EXPECT_FALSE(form->ThisTXText->isVisible());

    QTest::mousePress(form->ThisF2Btn, Qt::LeftButton);
    QTest::mouseRelease(form->ThisF2Btn, Qt::LeftButton);
    QTest::qWait(50);
    EXPECT_TRUE(form->ThisF2Label->isVisible());
    EXPECT_FALSE(form->ThisF1Label->isVisible());
    EXPECT_FALSE(form->ThisF3Label->isVisible());
    EXPECT_EQ(calls(), (std::vector<std::string>{"Out32 888 1", "Out32 888 0", "Out32 888 4", "Out32 888 0"}));

    form->ThisMicBtn->click();
    QTest::qWait(50);
    EXPECT_EQ(AudioSendEnabled, 0);
    EXPECT_EQ(form->ThisMicBtn->text().toStdString(), " OUT   ON");
    EXPECT_EQ(form->ThisMicLabel->text().toStdString(), "X");
    form->ThisMicBtn->click();
    QTest::qWait(50);
    EXPECT_EQ(form->ThisMicBtn->text().toStdString(), " OUT  OFF");
    EXPECT_EQ(form->ThisMicLabel->text().toStdString(), "~");

    // The tick shows a running transmission.
    Recording = 1;
    QTest::qWait(250);
    EXPECT_TRUE(form->ThisRXText->isVisible());
    EXPECT_TRUE(form->StaticText11->isVisible());
    Recording = 0;
    QTest::qWait(250);
    EXPECT_FALSE(form->ThisRXText->isVisible());
}

}  // namespace
