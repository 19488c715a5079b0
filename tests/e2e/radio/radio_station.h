// A voice station wired to a radio through the fake parallel-port library: its receive control is
// the port's status line (over the threshold 128 the radio receives) and its keying the port's PTT
// line, so that what it reads from the port and writes to it can be scripted and read back.
#pragma once

#include <cstdint>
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
    std::vector<TimedPortCall> TimedCalls() const;
};

// The first call after `fromNs` that matches; nullptr when none.
const TimedPortCall* FirstCall(const std::vector<TimedPortCall>& calls, int64_t fromNs, bool write, int port,
                               bool (*matches)(int value));
