// A voice station wired to a radio through the fake parallel-port library: its receive control is
// the port's status line (over the threshold 128 the radio receives) and its keying the port's PTT
// line, so that what it reads from the port and writes to it can be scripted and read back.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "tests/e2e/voice/voice_station.h"

constexpr int kStatusThreshold = 128;
constexpr int kDataPort = 888;
constexpr int kStatusPort = kDataPort + 1;

// One call of the port library, behind the machine's monotonic clock.
struct TimedPortCall {
    int64_t ns = 0;
    bool write = false;  // Out32; otherwise Inp32
    int port = 0;
    int value = 0;       // written, or answered
};

class RadioStation : public voice_test::VoiceStation {
public:
    explicit RadioStation(LinkSettings settings);

    // What the status port answers from now on; the script file is replaced in one rename.
    void SetStatus(int value) const;
    // The values written to the data port, in their order.
    std::vector<int> DataWrites() const;
    int LastDataWrite() const;  // -1 before any
    std::vector<TimedPortCall> TimedCalls() const;
};

// The moments of one transmission after sinceNs, in nanoseconds of the monotonic clock: the
// sender's first status read over the threshold (its radio began to receive) and its first one
// after that not over it, the receiver's first keying and its first release after that.
struct KeyingTimes {
    int64_t began = 0, stopped = 0, keyed = 0, released = 0;
};
std::optional<KeyingTimes> FindKeyingTimes(const RadioStation& sender, const RadioStation& receiver,
                                           int64_t sinceNs);
// The time of the station's latest port call; 0 before any.
int64_t LatestCallNs(const RadioStation& station);
// The values with each run of repeats kept once: {1, 1, 0} is {1, 0}.
std::vector<int> Collapsed(std::vector<int> values);
// Whether the station's playback holds sound far louder than its comfort noise (+-50), as the
// decoded speech of a transmission is.
bool VoicePlayed(const voice_test::VoiceStation& station);
