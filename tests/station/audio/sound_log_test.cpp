// The damper of the sound devices' log: a device that keeps failing writes a line and a count,
// not a line per failure, and a new complaint is never lost.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "station/audio/sound_log.h"

namespace {

using Lines = std::vector<std::string>;
constexpr double Second = 1.0 / 86400.0;

TEST(SoundDeviceLog, RepeatsAreCountedAndEveryNewLineIsWritten) {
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

}  // namespace
