// The voice-operated switch, driven through the encoder block by block with a stepped clock.
#include <gtest/gtest.h>

#include "platform/clock.h"
#include "tests/station/audio/transmit_fixture.h"

namespace {

using namespace transmit_test;

constexpr double BlockDays = 0.04 / 86400.0;

class VoxTest : public TransmitTest {
protected:
    void SetUp() override {
        TransmitTest::SetUp();
        OpenTheEncoder();
        for (int i = 0; i < TVox::HistoryLength; ++i) VoxInst->Push(0);
        platform::SetMonotonicClockForTests([this] { return now; });
        VoxOn = 1;
    }
    void TearDown() override {
        platform::SetMonotonicClockForTests(nullptr);
        TransmitTest::TearDown();
    }
    // One encoded block of the given level, 40 ms after the one before.
    void Block(int16_t level) {
        now += BlockDays;
        ASSERT_TRUE(Capture(ToneBlock(0), level));
    }
    double now = 1000.0;
};

TEST_F(VoxTest, StartNeedsAMeanOfFiveAboveTheOnLevel) {
    struct Row {
        const char* name;
        int16_t level;
        bool starts;
    } rows[] = {
        {"6000 gives a mean of 1200", 6000, true},
        {"5000 gives exactly 1000", 5000, false},
        {"5005 gives 1001", 5005, true},
    };
    for (const Row& row : rows) {
        for (int i = 0; i < TVox::HistoryLength; ++i) VoxInst->Push(0);
        Recording = 0;
        VoxHold = 0;
        Block(row.level);
        EXPECT_EQ(Recording == 1, row.starts) << row.name;
        EXPECT_EQ(VoxHold == 1, row.starts) << row.name;
    }
}

TEST_F(VoxTest, OneLoudBlockThenQuietHoldsForTheHistoryAndTheHangTime) {
    Block(6000);
    ASSERT_EQ(Recording, 1);
    EXPECT_EQ(link.Commands(), std::vector<uint8_t>{StreamRxOn});
    const TVox::Means filled = VoxInst->Averages();
    EXPECT_EQ(filled.avg5, (6000 + 4 * 15000) / 5);
    EXPECT_EQ(filled.avg20, (6000 + 19 * 15000) / 20);

    // The averages all fall below 350 with the 19th quiet block (Avg20 = 6000 / 20 = 300).
    for (int quiet = 1; quiet <= 18; ++quiet) {
        Block(0);
        ASSERT_EQ(VoxHold, 1) << "quiet block " << quiet;
    }
    Block(0);
    EXPECT_EQ(VoxInst->Averages().avg20, 300);
    EXPECT_EQ(VoxHold, 0);
    EXPECT_EQ(Recording, 1);

    // It ends with the first block more than 0.864 s later: 22 blocks (0.88 s) on.
    for (int quiet = 20; quiet <= 40; ++quiet) {
        Block(0);
        ASSERT_EQ(Recording, 1) << "quiet block " << quiet;
    }
    Block(0);
    EXPECT_EQ(Recording, 0) << "41 quiet blocks, 1.64 s after the loud one";
    EXPECT_EQ(link.Commands().back(), StreamFinish);
}

TEST_F(VoxTest, OnlyTheMeanAfterTheHangTimeDecides) {
    // The quiet time starts at quiet block 19; block 41 is the first past the hang time.
    struct Row {
        const char* name;
        int loudAt;  // the quiet block replaced by one of level 3000
        bool endsAt41;
    } rows[] = {
        {"a loud block early in the hang time does not prolong it", 30, true},
        {"a loud block within five of the end holds it again", 38, false},
    };
    for (const Row& row : rows) {
        Recording = 0;
        for (int i = 0; i < TVox::HistoryLength; ++i) VoxInst->Push(0);
        Block(6000);
        for (int quiet = 1; quiet <= 41; ++quiet) Block(quiet == row.loudAt ? 3000 : 0);
        EXPECT_EQ(Recording == 0, row.endsAt41) << row.name;
        EXPECT_EQ(VoxHold == 1, !row.endsAt41) << row.name;
    }
}

TEST_F(VoxTest, ALevelEqualToTheOffLevelIsNotQuiet) {
    VoxOffLevel = 350;
    Block(6000);
    for (int i = 0; i < 60; ++i) Block(350);
    EXPECT_EQ(VoxHold, 1);
    EXPECT_EQ(Recording, 1);
}

TEST_F(VoxTest, WithVoxOffTheHistoryStandsStill) {
    Block(800);
    VoxOn = 0;
    Block(3000);
    Block(3000);
    EXPECT_EQ(VoxInst->Levels[0], 800);
    VoxOn = 1;
    Block(900);
    EXPECT_EQ(VoxInst->Levels[0], 900);
    EXPECT_EQ(VoxInst->Levels[1], 800);
    EXPECT_EQ(Recording, 0);
}

TEST_F(VoxTest, NoStartWithoutAUdpLinkAndTheNextBlockTriesAgain) {
    link.noUdpLink = true;
    Block(6000);
    EXPECT_EQ(Recording, 0);
    link.noUdpLink = false;
    Block(6000);
    EXPECT_EQ(Recording, 1);
}

}  // namespace
