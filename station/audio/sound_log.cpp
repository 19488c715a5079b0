#include "station/audio/sound_log.h"

#include <mutex>

#include "platform/audio/pcm_port.h"
#include "platform/clock.h"
#include "station/log.h"

std::vector<std::string> RepeatDamper::Next(const std::string& line, double now) {
    if (line == last_ && now - lastLogged_ < window_) {
        ++suppressed_;
        return {};
    }
    std::vector<std::string> out;
    // What was left out is told with the next line that is written.
    const std::string repeated = " (repeated " + std::to_string(suppressed_) + " times)";
    if (suppressed_ > 0 && line == last_) {
        out.push_back(line + repeated);
    } else {
        if (suppressed_ > 0) out.push_back(last_ + repeated);
        out.push_back(line);
    }
    last_ = line;
    lastLogged_ = now;
    suppressed_ = 0;
    return out;
}

void InstallSoundDeviceLog() {
    static std::mutex mutex;
    static RepeatDamper damper(5.0);
    platform::SetWaveLogSink([](const std::string& line) {
        std::vector<std::string> out;
        {
            std::lock_guard guard(mutex);
            out = damper.Next(line, platform::MonotonicNow());
        }
        for (const std::string& text : out) SrvLog(text);
    });
}
