// The damper of repeated log lines: a fault that keeps coming writes a line and a count, not a
// line per fault, and a new complaint is never lost.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/repeat_damper.h"

namespace {

using Lines = std::vector<std::string>;
constexpr double Second = 1.0 / 86400.0;

TEST(RepeatDamper, RepeatsAreCountedAndEveryNewLineIsWritten) {
    RepeatDamper damper(5.0);
    struct Step {
        const char* line;
        double at;  // seconds
        Lines logged;
    };
    const Step steps[] = {
        {"playback underrun", 0, {"playback underrun"}},
        {"playback underrun", 1, {}},
        {"playback underrun", 2, {}},
        {"playback underrun", 6, {"playback underrun (repeated 2 times)"}},
        {"playback underrun", 7, {}},
        {"capture overrun", 8, {"playback underrun (repeated 1 times)", "capture overrun"}},
        {"playback underrun", 9, {"playback underrun"}},
        {"playback underrun", 20, {"playback underrun"}},
    };
    for (const Step& step : steps) EXPECT_EQ(damper.Next(step.line, step.at * Second), step.logged) << step.at;
}

// The count of repeats that no later line would tell is written when asked, and the same line
// coming again afterwards is written at once.
TEST(RepeatDamper, FlushTellsTheCountLeftOutAndStartsAfresh) {
    RepeatDamper damper(5.0);
    EXPECT_EQ(damper.Flush(), Lines{});
    EXPECT_EQ(damper.Next("send refused", 0), Lines{"send refused"});
    EXPECT_EQ(damper.Next("send refused", 0.1 * Second), Lines{});
    EXPECT_EQ(damper.Next("send refused", 0.2 * Second), Lines{});
    EXPECT_EQ(damper.Flush(), Lines{"send refused (repeated 2 times)"});
    EXPECT_EQ(damper.Flush(), Lines{});
    EXPECT_EQ(damper.Next("send refused", 0.3 * Second), Lines{"send refused"});
}

}  // namespace
