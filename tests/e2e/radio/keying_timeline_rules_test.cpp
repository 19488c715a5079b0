// The keying timeline's reading of the two records and its rules, on records written out by hand
// in the formats of the plugin card's event file and the port library's timed log: so that a
// breach the end-to-end tests report is the station's, and one they miss is not the reader's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/radio/keying_timeline.h"

namespace {

using keying_timeline::Timeline;

// Times in ms; the card plays at 8000 frames a second, so `ms * 8` frames.
std::string CardEvent(long ms, const std::string& what) { return std::to_string(ms * 1000) + " playback " + what + "\n"; }
std::string PortWrite(long ms, int value) {
    return std::to_string(ms * 1000000L) + " Out32 888 " + std::to_string(value) + "\n";
}

struct Row {
    const char* name;
    std::string events;
    std::string port;
    std::vector<std::string> faults;  // the start of each fault's sentence, in order
};

std::vector<Row> Rows() {
    const std::string open = CardEvent(0, "open factor 1.000000");
    // 1 s played from 1000 ms: the xrun after 8000 frames.
    const std::string second = open + CardEvent(1000, "start 1") + CardEvent(2010, "xrun 1 after 8000");
    return {
        {"keyed before, released at once", second, PortWrite(990, 1) + PortWrite(2005, 0), {}},
        {"released late", second, PortWrite(990, 1) + PortWrite(5500, 0), {"released 3500.0 ms after the last frame"}},
        {"keyed after the first frame", second, PortWrite(1100, 1) + PortWrite(2005, 0),
         {"the first frame played unkeyed", "100.0 ms played unkeyed from 0.0 ms"}},
        {"released early, keyed again for nothing", second,
         PortWrite(990, 1) + PortWrite(1840, 0) + PortWrite(2050, 1) + PortWrite(5550, 0),
         {"160.0 ms played unkeyed from 840.0 ms", "keyed from 1050.0 ms (last+50.0) to 4550.0 ms"}},
        {"keyed long before the audio", second, PortWrite(700, 1) + PortWrite(2005, 0),
         {"keyed 300.0 ms without audio from -300.0 ms"}},
        {"a dry card inside the keying", open + CardEvent(1000, "start 1") + CardEvent(1500, "xrun 1 after 4000") +
                                             CardEvent(1800, "start 2") + CardEvent(2300, "xrun 2 after 8000"),
         PortWrite(990, 1) + PortWrite(2302, 0), {"keyed 300.0 ms without audio from 500.0 ms"}},
        {"a short dry card inside the keying", open + CardEvent(1000, "start 1") + CardEvent(1500, "xrun 1 after 4000") +
                                                   CardEvent(1600, "start 2") + CardEvent(2100, "xrun 2 after 8000"),
         PortWrite(990, 1) + PortWrite(2102, 0), {}},
        {"never released", second, PortWrite(990, 1), {"never released"}},
        {"other lines of the port and a repeated key", second,
         "5 Inp32 889 0\n" + PortWrite(990, 1) + PortWrite(995, 3) + PortWrite(1500, 1) + PortWrite(2005, 0), {}},
        // A close ends the stretch at what it played; the next open counts from nothing again.
        {"the card closed and opened again", open + CardEvent(1000, "start 1") + CardEvent(1500, "close xruns 0 after 4000") +
                                                 CardEvent(3000, "open factor 1.000000") + CardEvent(3100, "start 1") +
                                                 CardEvent(3700, "xrun 1 after 4000"),
         PortWrite(990, 1) + PortWrite(1505, 0) + PortWrite(3090, 1) + PortWrite(3602, 0), {}},
    };
}

TEST(KeyingTimelineRules, EachRowGivesItsFaults) {
    for (const Row& row : Rows()) {
        SCOPED_TRACE(row.name);
        const Timeline timeline(keying_timeline::PlayedStretches(row.events), keying_timeline::Keyings(row.port));
        const std::vector<std::string> faults = timeline.Faults();
        ASSERT_EQ(faults.size(), row.faults.size()) << ::testing::PrintToString(faults) << "\n" << timeline.Describe();
        for (size_t i = 0; i < faults.size(); ++i)
            EXPECT_EQ(faults[i].rfind(row.faults[i], 0), 0u) << faults[i];
    }
}

TEST(KeyingTimelineRules, FramesOfEachOpenFollowTheFramesBefore) {
    const std::string events = CardEvent(0, "open factor 1.000000") + CardEvent(1000, "start 1") +
                               CardEvent(1500, "close xruns 0 after 4000") + CardEvent(3000, "open factor 1.000000") +
                               CardEvent(3100, "start 1") + CardEvent(3700, "xrun 1 after 4000");
    const auto stretches = keying_timeline::PlayedStretches(events);
    ASSERT_EQ(stretches.size(), 2u);
    EXPECT_EQ(stretches[1].firstFrame, 4000u);
    EXPECT_EQ(stretches[1].endFrame, 8000u);
    // Frame 6000 of the playback file: 2000 frames (250 ms) into the second stretch.
    EXPECT_EQ(keying_timeline::FramePlayedAt(stretches, 6000), 3350 * 1000000LL);
    EXPECT_EQ(keying_timeline::FramePlayedAt(stretches, 9000), -1);
}

}  // namespace
