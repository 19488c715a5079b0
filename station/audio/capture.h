// The capture side: the input device with its eight 40 ms buffers, the encoder stream, and the
// capture step that takes every filled buffer, applies the microphone gain, measures the level
// and feeds the encoder (transmission.h). While the capture thread runs, the step runs on the input
// device's worker in the wake-up that filled the buffer. Started and stopped on the GUI thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "platform/audio/wave_buffer.h"
#include "platform/codec/codec.h"
#include "platform/mm_result.h"
#include "platform/thread_queue.h"
#include "station/audio/formats.h"
#include "station/audio/transmission.h"

namespace platform {
class WaveIn;
}

// States of the capture side (RecMode).
inline constexpr int32_t WMU_StopCompleted = 2048;  // the capture thread has ended
inline constexpr int32_t WMU_RecordON = 2054;       // buffers are processed and encoded
inline constexpr int32_t WMU_RecordOFF = 2055;      // the next buffer flushes the encoder
inline constexpr int32_t WMU_RecordRelease = 2058;  // returned buffers are freed
inline constexpr int32_t WMU_RecordOFFDONE = 2059;  // buffers circulate unprocessed

inline constexpr int CaptureBufferCount = 8;

extern std::atomic<int32_t> RecMode;   // written by the GUI thread and the capture thread
extern std::unique_ptr<platform::WaveIn> hWaveIn;                // the input device; null = closed
extern std::unique_ptr<platform::ConversionStream> hInStream;    // the encoder; null = closed
extern std::atomic<int32_t> AllocBuff;  // input buffers allocated and not yet freed
extern uint8_t* SrcBuffer;              // the encoder's input block, SrcBufferSize bytes
extern int32_t SrcFill;                 // bytes of SrcBuffer filled; the start-up sets it to 0
extern uint8_t* DstBuffer;              // the encoder's output block, DstBufferSize bytes
extern uint32_t InBuffSize;             // encoder input for one output block, asked at open
extern std::atomic<int16_t> InputLevel; // level of the latest block; read by the meters and VOX
// The capture thread's queue: its quit message, and the filled buffers of a device that was opened
// without the thread running.
extern platform::ThreadMessageQueue InThreadQueue;
// The capture thread; one still running when the program ends is told to quit and joined first.
struct CaptureThread {
    ~CaptureThread();
    bool joinable() const { return thread.joinable(); }
    std::thread thread;
};
extern CaptureThread InThreadHandle;

void StartCapture();
bool OpenDevices();
// The capture thread: one CaptureStep per buffer posted to its queue, until the quit message.
void WorkerThreadProc();
void RequestRecordOff();
void FinishACMRec();
void ResetCapture();
void FreeCaptureBuffers();
void CloseCapture();
void ReleaseCaptureHeader(platform::WaveHeader& header);

// What the capture step did with one returned buffer.
enum class CaptureAction { Encoded, EncodeFailed, Flushed, Released, Requeued, RequeueFailed };
CaptureAction CaptureStep(platform::WaveHeader& header);

// Opens the encoder stream and its two blocks (the second half of OpenDevices); false after the
// failure was reported.
bool OpenEncoder();

// Tests put a codec of their own in place (an empty function: the real one).
using EncoderOpener = std::function<platform::MmResult(const platform::WaveFormat& source,
                                                       const platform::WaveFormat& destination,
                                                       std::unique_ptr<platform::ConversionStream>& stream)>;
void SetEncoderOpenerForTests(EncoderOpener opener);
