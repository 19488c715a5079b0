// The audio commands a relay saw go one way between two stations, in their order, and whether the
// sender's announcement flag went by.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

#include "tests/e2e/voice/voice_station.h"

namespace voice_test {

using Clock = std::chrono::steady_clock;

constexpr uint8_t kSound = 1;
constexpr uint8_t kSilence = 2;
constexpr uint8_t kSoundLast = 4;
constexpr uint8_t kAdvOn = 130;
constexpr uint8_t kAdvOff = 131;
constexpr int kGsmBytes = 65;
constexpr int kStartBoundMs = 30000;
// VOX ends a transmission only once its 20-block history has gone quiet, and then after its hang
// time: well over 15 silences follow the last sound.
constexpr int kVoxQuietBlocks = 15;
// How long nothing more may come before a transmission counts as ended.
constexpr int kQuietMs = 1500;

// The audio commands that crossed the relay in one direction, in their order.
class AudioRecorder {
public:
    struct Command {
        uint8_t code;
        Bytes block;  // the 65 bytes of a sound command, empty for a silence
        Clock::time_point at;  // when the relay saw it
    };

    static bool IsSound(const uint8_t* data, int size) {
        return size == 1 + kGsmBytes && (data[0] == kSound || data[0] == kSoundLast);
    }
    static bool IsAudio(const uint8_t* data, int size) {
        return IsSound(data, size) || (size == 1 && data[0] == kSilence);
    }

    bool Note(const uint8_t* data, int size) {
        if ((size == 1 && data[0] == kAdvOff) || (size == 2 && data[0] == kAdvOn)) flag_ = true;
        const bool sound = IsSound(data, size);
        if (IsAudio(data, size)) {
            std::lock_guard lock(mutex_);
            last_ = Clock::now();
            commands_.push_back({data[0], sound ? Bytes(data + 1, data + size) : Bytes(), last_});
        }
        return true;
    }

    // The sender's announcement flag, which it sends once its link is up and its transmissions
    // may start.
    bool FlagSeen() const { return flag_; }

    std::vector<Command> Commands() const {
        std::lock_guard lock(mutex_);
        return commands_;
    }

    // A transmission has ended: sound went, then at least the silences that VOX waits through
    // before it ends (the quiet history and its hang time), and nothing has come for quietMs.
    bool Ended(int quietMs) const {
        std::lock_guard lock(mutex_);
        const auto sound = std::find_if(commands_.rbegin(), commands_.rend(),
                                        [](const Command& c) { return c.code != kSilence; });
        return sound != commands_.rend() && sound - commands_.rbegin() >= kVoxQuietBlocks &&
               Clock::now() - last_ > std::chrono::milliseconds(quietMs);
    }

private:
    std::atomic<bool> flag_{false};
    mutable std::mutex mutex_;
    std::vector<Command> commands_;
    Clock::time_point last_;
};

// The sound blocks among the commands, in their order.
inline Bytes SoundBlocks(const std::vector<AudioRecorder::Command>& commands) {
    Bytes gsm;
    for (const auto& command : commands) gsm.insert(gsm.end(), command.block.begin(), command.block.end());
    return gsm;
}

// How often the samples occur in a playback, apart or overlapping.
inline int Occurrences(const Bytes& played, const Bytes& samples) {
    int n = 0;
    for (auto at = played.begin();; ++at) {
        at = std::search(at, played.end(), samples.begin(), samples.end());
        if (at == played.end()) return n;
        ++n;
    }
}

}  // namespace voice_test
