// The output side: the playout queue (playout_queue.h) in front of the output device, fed through
// OutHeaderCount output buffers that the playout step refills each time the device returns one (on
// the device's worker while the playout thread runs, so no second thread wakes for it). Every
// block the queue has goes on to the card while a buffer is free, so the card holds what has been
// received ahead and a late wake-up of its worker does not run it dry; the first block still
// plays as soon as the start rule starts the device.
// OutInit opens it for BeginWork, OutFinish closes it for FinishWork.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

#include "platform/audio/wave_out.h"
#include "platform/thread_queue.h"
#include "station/audio/playout_queue.h"

inline constexpr int32_t WMU_PlayON = 2056;  // OutStart handed the queue's blocks over to the device
// WMU_PlayOFF (settings.h): the queue ran empty, or playout has not started.

// Guarded by OutLock: output buffers with the device (0 to OutHeaderCount), and the output buffers
// with their idle flags (1 = not with the device; it may be filled). A buffer's user value is its
// index. Six blocks are 240 ms: more than a stall of 150 ms of the device's worker, and within the
// card's buffer of eight.
inline constexpr int OutHeaderCount = 6;
extern std::atomic<uint32_t> OutAllocatedBuffers;
extern platform::WaveHeader* OutHeaders[OutHeaderCount];
extern uint8_t OutHeaderIdle[OutHeaderCount];
extern uint32_t OutHdrSize;                  // 640: bytes of each output buffer

// A reception is being played: while 0 a start keeps the device paused until its buffers are queued.
// Set by the first start of a reception, by R_FINISH and by the playout watchdog; cleared when a
// reception has drained.
extern std::atomic<uint8_t> Playing;
// The open output device (0 = closed). Used and closed under OutLock.
extern std::atomic<platform::WaveOut*> hWaveOut;
// Monotonic day count of the last block or silence queued and of the last buffer the device returned;
// the playout watchdog measures gaps from it.
extern std::atomic<double> LastRxTime;

// The playout thread WorkerThreadProc2 and its queue: its quit message, and the returned buffers of
// a device that was opened without the thread running.
extern platform::ThreadMessageQueue OutThreadQueue;
extern std::thread OutThreadHandle;

void OutInit();
int OutOpen();                               // 1 opened, 0 failed (reported)
int WaitFreeOutBuffer();                     // 0, or 200 when no two slots freed up in time
// Hands the head of the queue to every idle buffer while the queue has blocks; true when at least
// one went to the device.
bool OutStart();
// The radio has been keyed (reception_events.h): a start that waited for it lets the device play.
void StartKeyedPlayout();
// The radio is to be released for a moment while a reception plays: the device is paused until
// StartKeyedPlayout lets it go on.
void HoldPlayoutForKey();
// The reception owner has ended a reception whose blocks still wait for the key: the device lets
// them go unplayed (they stay queued, and the next start asks the owner again).
void ReleaseHeldPlayout();
// While playout is on, hands the blocks queued meanwhile to the idle buffers (after each enqueue).
void FeedOutDevice();
// Blocks still to be heard: in the queue and with the device.
inline uint32_t OutBlocksUnheard() { return OutQueuedSlots + OutAllocatedBuffers; }
uint32_t WorkerThreadProc2(void*);           // the playout thread: OutBufferDone for each posted buffer
// The playout step: the device returned header (played, or handed back by a reset).
void OutBufferDone(platform::WaveHeader* header);
void OutReset();
// The playback's audio ends here (a reception or a replay is over): the device running dry from now
// on is the owner's pause, not an underrun. Takes OutLock.
void EndOutStream();
// Waits in 40 ms steps (DelayMs, checked every 10 ms) until the queue has drained and the device
// has played its last buffer, at most the unheard blocks in 40 ms blocks plus 2 s, so a device
// that stopped taking blocks cannot hold the caller; keepWaiting() false ends the wait at once.
// With restart, OutStart after each step while more than one block waits, or the last one while
// the device has run dry.
void DrainOutQueue(bool restart, const std::function<bool()>& keepWaiting);
void OutFreeBuffers();
void OutClose();
void OutFinish();
