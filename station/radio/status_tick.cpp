#include "station/radio/status_tick.h"

#include "platform/clock.h"
#include "platform/gui.h"
#include "station/audio/buffers.h"
#include "station/audio/capture.h"
#include "station/audio/playout.h"
#include "station/audio/playout_queue.h"
#include "station/audio/rec_buffer.h"
#include "station/audio/rec_buffer2.h"
#include "station/audio/reception.h"
#include "station/audio/reception_events.h"
#include "station/settings.h"

int32_t MeterTicks = 0;
double MeterSum = 1.0;

namespace {

uint8_t WatchdogBusy = 0;  // the first rule is running (it waits, and a nested tick may come)

void PushStalledPlayout() {
    WatchdogBusy = 1;
    Playing = 1;
    if (OutQueuedSlots > 0) OutStart();
    DelayMs(40);
    if (OutQueuedSlots > 0) OutStart();
    WatchdogBusy = 0;
}

}  // namespace

bool MeterStep(bool linkUp, MeterReading& out) {
    ++MeterTicks;
    MeterSum += InputLevel;
    if (MeterTicks < 3) return false;
    if (MeterSum < 1.0) MeterSum = 1.0;
    double m = MeterSum / 3;
    out.trackLevel = m > 2000 ? 2000 : static_cast<int>(m);
    if (m < 10000) m = 2 * m;
    out.volBar = linkUp ? static_cast<int>(m / 380) : 0;
    out.levelBar = static_cast<int>(m / 380);
    MeterTicks = 0;
    MeterSum = 1.0;
    out.memoryBar = -1;
    if (InRecBuffer != nullptr && InRecBuffer->Size > 0)
        out.memoryBar = static_cast<int>(static_cast<int64_t>(InRecBuffer->WritePos()) * 100 / InRecBuffer->Size);
    return true;
}

void PlayoutWatchdog() {
    const double gap = platform::MonotonicNow() - LastRxTime;
    if (OutQueuedSlots > 0 && gap > RxGapTime && WatchdogBusy == 0) PushStalledPlayout();
    if (OutQueuedSlots > 0 && gap > 3 * RxGapTime) OutStart();
    // Over only when nothing is left to hear: blocks with the device still play.
    if (OutBlocksUnheard() == 0 && gap > 2 * RxGapTime) {
        // A transmission that ended without R_FINISH (a hand-over, a lost connection): the next
        // sound block begins another stream.
        RestartDecoderStream();
        ReceptionOver();
    }
}

void FollowReception() {
    OwnerTick();
    platform::ProcessMessages();
}
