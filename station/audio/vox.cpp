/*
 * Runs the VOX step on the capture thread: VoxUpdate pushes InputLevel into VoxInst's history,
 * starts a transmission when the 5-block mean passes VoxOnLevel and nothing is recording, and
 * clears VoxHold once all three means fall below VoxOffLevel. After VoxHangTime of that quiet it
 * ends the transmission, or holds it again if the 5-block mean has risen. Each public TVox method
 * takes lock_.
 */
#include "station/audio/vox.h"

#include "platform/clock.h"
#include "station/audio/buffers.h"
#include "station/audio/capture.h"
#include "station/settings.h"

std::atomic<uint8_t> VoxOn{0};
std::atomic<uint8_t> VoxHold{0};
double VoxQuietStart = 0;

namespace {
// The history a start fills in, so that a transmission outlasts the loud block that began it.
constexpr int32_t StartHistoryLevel = 15000;
}  // namespace

TVox::TVox() = default;

// One running sum gives all three means, read at 5, 10 and 20 levels; integer division truncates,
// so five levels summing 12 give Avg5 2. The caller holds lock_.
void TVox::AverageLocked() {
    int32_t sum = 0;
    for (int i = 0; i < HistoryLength; ++i) {
        sum += Levels[i];
        if (i == 4) Avg5 = sum / 5;
        if (i == 9) Avg10 = sum / 10;
    }
    Avg20 = sum / HistoryLength;
}

void TVox::Average() {
    std::lock_guard<std::mutex> guard(lock_);
    AverageLocked();
}

void TVox::Push(int32_t level) {
    std::lock_guard<std::mutex> guard(lock_);
    for (int i = HistoryLength - 1; i > 0; --i) Levels[i] = Levels[i - 1];
    Levels[0] = level;
    AverageLocked();
}

void TVox::FillHistory(int32_t level) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        for (int i = 1; i < HistoryLength; ++i) Levels[i] = level;
    }
    Average();
}

TVox::Means TVox::Averages() {
    std::lock_guard<std::mutex> guard(lock_);
    return {Avg5, Avg10, Avg20};
}

void VoxUpdate() {
    if (VoxInst == nullptr) return;
    VoxInst->Push(InputLevel);
    TVox::Means m = VoxInst->Averages();
    if (m.avg5 > VoxOnLevel && Recording == 0) {
        // Newest 20000 with nineteen levels of 15000 gives avg20 (20000+285000)/20 = 15250, so the
        // quiet test fails until real quiet pushes these out.
        VoxInst->FillHistory(StartHistoryLevel);
        m = VoxInst->Averages();
        VoxHold = 1;
        StartACMRec();
    }
    const int32_t off = VoxOffLevel;
    if (Recording && VoxHold && m.avg20 < off && m.avg5 < off && m.avg10 < off) {
        VoxHold = 0;
        VoxQuietStart = platform::MonotonicNow();
    }
    if (!VoxHold && Recording && platform::MonotonicNow() - VoxQuietStart > VoxHangTime) {
        // Speech that came back during the hang keeps the transmission open and restarts the wait.
        if (m.avg5 < off) {
            Recording = 0;
            FinishWriting();
        } else {
            VoxHold = 1;
        }
    }
}
