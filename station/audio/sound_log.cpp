/*
 * Routes the device layer's log lines through one shared RepeatDamper, guarded by a mutex, and
 * writes whatever it returns to the server log file outside the lock.
 */
#include "station/audio/sound_log.h"

#include <mutex>

#include "common/repeat_damper.h"
#include "platform/audio/pcm_port.h"
#include "platform/clock.h"
#include "station/log.h"

void InstallSoundDeviceLog() {
    static std::mutex mutex;
    static RepeatDamper damper(5.0);
    platform::SetWaveLogSink([](const std::string& line) {
        std::vector<std::string> out;
        {
            std::lock_guard guard(mutex);
            out = damper.Next(line, platform::MonotonicNow());
        }
        for (const std::string& text : out) SrvFileLog(text);
    });
}
