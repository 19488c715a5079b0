// The voice-operated switch: it starts a transmission when the input level rises and ends it once
// the input has stayed quiet for VoxHangTime. Its step runs on the capture thread for every
// encoded block while VoxOn is set.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

// The levels of the newest 20 blocks (newest first) and their integer means over 5, 10 and 20.
class TVox {
public:
    static constexpr int HistoryLength = 20;

    TVox();
    // Recomputes the three means from the levels.
    void Average();
    // The new level goes in front; the oldest is dropped.
    void Push(int32_t level);
    // Every level but the newest becomes `level`, then the means are recomputed.
    void FillHistory(int32_t level);

    struct Means {
        int32_t avg5, avg10, avg20;
    };
    Means Averages();

    int32_t Avg5 = 0;
    int32_t Avg10 = 0;
    int32_t Avg20 = 0;
    int32_t Levels[HistoryLength] = {};

private:
    void AverageLocked();
    std::mutex lock_;
};

extern std::atomic<uint8_t> VoxOn;    // VOX starts and ends transmissions (receive mode 1)
extern std::atomic<uint8_t> VoxHold;  // the transmission VOX started is held open
extern double VoxQuietStart;          // monotonic day count at which VoxHold was last cleared

// The VOX step for the block just encoded (InputLevel): start, quiet, hang.
void VoxUpdate();
