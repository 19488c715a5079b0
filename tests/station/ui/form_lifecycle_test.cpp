// "Reset program" and EXIT: what restarts, what stops, and what the shutdown leaves behind.
#include <QAction>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "common/lang_loader.h"
#include "station/ui/info_panel.h"
#include "tests/station/ui/station_window.h"

namespace {

// Each case lacks the UDP link, its thread or both: the reset then only opens the info panel with
// word 24 of the chosen language and an enabled button, and work keeps running.
TEST_F(StationWindow, ResetProgramWithoutAUdpLinkShowsTextTwentyFourAndDoesNotRestart) {
    UseFakePortLibrary();
    Start();
    struct Case {
        const char* name;
        uint8_t link;
        uint8_t threadRun;
    };
    for (const Case& c : {Case{"no UDP link", 0, 1}, Case{"UDP thread not running", 1, 0},
                          Case{"neither", 0, 0}}) {
        SCOPED_TRACE(c.name);
        UdpLink1 = c.link;
        UdpThreadRun = c.threadRun;
        form->N_ResetprogramClick();
        EXPECT_TRUE(form->InfoPanel->isVisible());
        EXPECT_EQ(form->InfoLabel1->text().toStdString(), LangLoader->GetWrd(24, LangLoader->Choosed));
        EXPECT_TRUE(form->InfoLabel2->text().isEmpty());
        EXPECT_TRUE(form->InfoBtn1->isVisible());
        EXPECT_TRUE(form->InfoBtn1->isEnabled());
        EXPECT_FALSE(form->ProgressBar1->isVisible());
        EXPECT_EQ(WorkRunning, 1);
        EXPECT_FALSE(MemoHas(*form, "Attempt to FinishWork"));
        // Start wrote the port once, and a restart would write it again, so a single call shows no
        // restart happened.
        EXPECT_EQ(PortCalls().size(), 1u) << "the station was restarted";
        // The button hides the panel, so the next case starts with it closed.
        form->InfoBtn1->click();
        EXPECT_FALSE(form->InfoPanel->isVisible());
    }
}

TEST_F(StationWindow, ResetProgramWithAUdpLinkStopsAndStartsTheStationAgain) {
    UseFakePortLibrary();
    Start();
    ASSERT_EQ(UdpThreadRun, 1);
    UdpLink1 = 1;
    // With the link and the thread both up, the reset logs FinishWork and then starts the station
    // again.
    form->N_ResetprogramClick();
    EXPECT_TRUE(MemoHas(*form, "Attempt to FinishWork"));
    // The start clears the port, the stop releases PTT before the library goes, the restart clears it.
    EXPECT_EQ(PortCalls(), (std::vector<std::string>{"Out32 888 0", "Out32 888 0", "Out32 888 0"}));
    // The restart gave the port back before it claimed it again.
    EXPECT_EQ(PortClaims(), (std::vector<std::string>{"Claim", "Release", "Claim"}));
    EXPECT_EQ(WorkRunning, 1);
    EXPECT_EQ(PlayAllowed, 1);
    EXPECT_FALSE(form->InfoPanel->isVisible());
    EXPECT_TRUE(form->N1->isEnabled());
    EXPECT_NE(pOut32Func, nullptr);
    // Releasing the library gives back the claim made by the restart, the fourth entry.
    ReleasePortLibrary();
    EXPECT_EQ(PortClaims(), (std::vector<std::string>{"Claim", "Release", "Claim", "Release"}));
}

TEST_F(StationWindow, ExitRunsFinishWorkAndClosesTheWindow) {
    UseFakePortLibrary();
    Start();
    ASSERT_EQ(WorkRunning, 1);
    form->N14Click();
    const auto lines = MemoLines(*form);
    // Both indexes start at lines.size() to mean not found, so the two ASSERT_LT checks prove each
    // line was logged; with repeats, the last match counts.
    size_t closeLine = lines.size();
    size_t finishLine = lines.size();
    for (size_t i = 0; i < lines.size(); ++i) {
        if (Has(lines[i], ": Attempt to close program")) closeLine = i;
        if (Has(lines[i], ": Attempt to FinishWork")) finishLine = i;
    }
    ASSERT_LT(closeLine, lines.size());
    ASSERT_LT(finishLine, lines.size());
    EXPECT_LT(closeLine, finishLine);
    // After EXIT every running flag is 0 and the library handle, port function and both buffers
    // are null.
    EXPECT_EQ(WorkRunning, 0);
    EXPECT_EQ(PlayAllowed, 0);
    EXPECT_EQ(UdpThreadRun, 0);
    EXPECT_EQ(UdpThreadRun2, 0);
    EXPECT_EQ(IcentrLibHandle, nullptr);
    EXPECT_EQ(pOut32Func, nullptr);
    EXPECT_EQ(InRecBuffer, nullptr);
    EXPECT_EQ(RecBufferInst, nullptr);
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(form->N1->isEnabled()) << "the menu stays disabled after FinishWork";
}

}  // namespace
