// The sound devices' own complaints (ALSA messages, underruns, overruns) in the server log.
#pragma once

#include <string>
#include <vector>

// Routes the device layer's lines to the server log; a line that repeats within a few seconds is
// counted instead of written again, so a device that keeps failing does not flood the log.
void InstallSoundDeviceLog();

// The damper itself, testable without a device: the lines to log for `line` at day count `now`
// (none while it only counts). Not thread-safe; the installed log serialises its calls.
class RepeatDamper {
public:
    explicit RepeatDamper(double windowSeconds) : window_(windowSeconds / 86400.0) {}
    std::vector<std::string> Next(const std::string& line, double now);

private:
    double window_;
    std::string last_;
    double lastLogged_ = -1;
    int suppressed_ = 0;
};
