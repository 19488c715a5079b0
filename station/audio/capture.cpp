#include "station/audio/capture.h"

#include <cstring>
#include <mutex>
#include <string>

#include "platform/abrupt_end.h"
#include "platform/audio/wave_in.h"
#include "platform/gui.h"
#include "platform/worker_priority.h"
#include "station/audio/audio_hooks.h"
#include "station/audio/formats.h"
#include "station/audio/levels.h"
#include "station/audio/mm_text.h"
#include "station/audio/vox.h"
#include "station/log.h"
#include "station/settings.h"

std::atomic<int32_t> RecMode{WMU_RecordOFF};
std::unique_ptr<platform::WaveIn> hWaveIn;
std::unique_ptr<platform::ConversionStream> hInStream;
std::atomic<int32_t> AllocBuff{0};
uint8_t* SrcBuffer = nullptr;
int32_t SrcFill = 0;
uint8_t* DstBuffer = nullptr;
uint32_t InBuffSize = 0;
std::atomic<int16_t> InputLevel{0};
platform::ThreadMessageQueue InThreadQueue;
CaptureThread InThreadHandle;

CaptureThread::~CaptureThread() {
    if (!thread.joinable()) return;
    InThreadQueue.PostQuit();
    thread.join();
}

namespace {

constexpr int StopPollMs = 20;
constexpr int StopPollSteps = 150;  // 3 s

// One input buffer: its header and its 40 ms of audio; header.user is its slot number.
struct CaptureBuffer {
    platform::WaveHeader header;
    uint8_t data[640];
};
CaptureBuffer* CaptureBuffers[CaptureBufferCount] = {};

// Guards hWaveIn between the capture step's requeue and reset and the GUI thread's close.
// Held only around a call of the device, which never waits; never while the device is closed or
// destroyed, since that waits for the device's worker, which runs the capture step.
std::mutex InDeviceMutex;
std::atomic<bool> InThreadDone{true};

EncoderOpener TestEncoderOpener;

platform::MmResult OpenEncoderStream(const platform::WaveFormat& source, const platform::WaveFormat& destination,
                                     std::unique_ptr<platform::ConversionStream>& stream) {
    if (TestEncoderOpener) return TestEncoderOpener(source, destination, stream);
    return platform::OpenConversionStream(source, destination, stream);
}

void FreeCaptureBuffer(int slot) {
    delete CaptureBuffers[slot];
    CaptureBuffers[slot] = nullptr;
}

// Returns a buffer to the device; with no device left the buffer is freed instead.
CaptureAction Requeue(platform::WaveHeader& header) {
    platform::MmResult result = platform::kMmInvalHandle;
    bool noDevice = false;
    {
        std::lock_guard<std::mutex> guard(InDeviceMutex);
        if (hWaveIn == nullptr) noDevice = true;
        else result = hWaveIn->AddBuffer(header);
    }
    if (noDevice) {
        ReleaseCaptureHeader(header);
        return CaptureAction::Released;
    }
    if (result == platform::kMmNoError) {
        ++InBuf;
        return CaptureAction::Requeued;
    }
    ResetCapture();
    AudioReportError("Невозможно передать буфер звуковому устройству");
    return CaptureAction::RequeueFailed;
}

void UnprepareAndRelease(platform::WaveHeader& header) {
    {
        std::lock_guard<std::mutex> guard(InDeviceMutex);
        if (hWaveIn != nullptr) hWaveIn->UnprepareHeader(header);
    }
    ReleaseCaptureHeader(header);
}

bool Fail(const std::string& text) {
    AudioReportError(text);
    return false;
}

// Waits (pumping on the GUI thread) until RecMode is `state`; false after 3 s, or at once when the
// capture thread has already ended and so cannot bring the state any more.
bool WaitForRecMode(int32_t state) {
    for (int i = 0; i < StopPollSteps && RecMode != state && !InThreadDone; ++i) DelayMs(StopPollMs);
    return RecMode == state || (state == WMU_StopCompleted && InThreadDone);
}

// Joins the capture thread once it has left its loop; a thread still busy after 3 s more is left
// to end by itself, and false says its buffers must not be freed under it.
bool JoinCaptureThread() {
    if (!InThreadHandle.joinable()) return true;
    for (int i = 0; i < StopPollSteps && !InThreadDone; ++i) DelayMs(StopPollMs);
    if (!InThreadDone) {
        SrvLog("FinishACMRec: capture thread does not end");
        InThreadHandle.thread.detach();
        return false;
    }
    InThreadHandle.thread.join();
    return true;
}

void FreeEveryCaptureBuffer() {
    for (int slot = 0; slot < CaptureBufferCount; ++slot) FreeCaptureBuffer(slot);
    AllocBuff = 0;
    InBuf = 0;
}

}  // namespace

void SetEncoderOpenerForTests(EncoderOpener opener) { TestEncoderOpener = std::move(opener); }

void ReleaseCaptureHeader(platform::WaveHeader& header) {
    const uintptr_t slot = header.user;
    if (slot >= CaptureBufferCount || CaptureBuffers[slot] == nullptr || &CaptureBuffers[slot]->header != &header)
        return;
    FreeCaptureBuffer(static_cast<int>(slot));
    // FinishACMRec posts a quit too, so the thread ends also when a buffer never came back.
    if (--AllocBuff == 0) InThreadQueue.PostQuit();
}

CaptureAction CaptureStep(platform::WaveHeader& header) {
    --InBuf;
    const int32_t mode = RecMode;
    if (mode == WMU_RecordON) {
        const auto bytes = static_cast<int32_t>(header.bytesRecorded);
        if (static_cast<double>(MicBoost.load()) > 1.01) ApplyGain(header.data, bytes, MicBoost);
        InputLevel = BufferLevel(header.data, bytes);
        const bool encoded = FeedSrcBuffer(header.data, bytes);
        const CaptureAction requeued = Requeue(header);
        if (requeued != CaptureAction::Requeued) return requeued;
        return encoded ? CaptureAction::Encoded : CaptureAction::EncodeFailed;
    }
    if (mode == WMU_RecordOFF) {
        CompressSrcBuffer(1);
        // CompressLock is left by now: the capture thread never sleeps holding a lock.
        platform::SleepMs(100);
        RecMode = WMU_RecordOFFDONE;
        // The buffer that carried the flush is freed now, so that every buffer is back at the end.
        UnprepareAndRelease(header);
        return CaptureAction::Flushed;
    }
    if (mode == WMU_RecordRelease) {
        UnprepareAndRelease(header);
        return CaptureAction::Released;
    }
    return Requeue(header);
}

void WorkerThreadProc() {
    const platform::AbruptEndStack endStack;
    platform::ThreadMessage message;
    while (InThreadQueue.Get(message)) {
        if (message.message != platform::kWaveInData) continue;
        CaptureStep(*reinterpret_cast<platform::WaveHeader*>(message.lParam));
    }
    RecMode = WMU_StopCompleted;
    InThreadDone = true;
}

bool OpenEncoder() {
    const platform::MmResult opened = OpenEncoderStream(InSrcFmt, InDstFmt, hInStream);
    if (opened != platform::kMmNoError) {
        hInStream.reset();
        return Fail("Unable to open convert stream ");
    }
    SrcBufferSize = std::max(1, (static_cast<int32_t>(InSrcFmt.samplesPerSec) * 40 + 500) / 1000) *
                    InSrcFmt.blockAlign;
    CliLog("Source buffer size = " + std::to_string(SrcBufferSize));
    SrcBuffer = new uint8_t[static_cast<size_t>(SrcBufferSize)]();
    uint32_t size = 0;
    if (hInStream->Size(static_cast<uint32_t>(SrcBufferSize), size, platform::kSizeOfSource) != platform::kMmNoError)
        return Fail("Unable to define DstBufferSize  ");
    DstBufferSize = static_cast<int32_t>(size);
    if (hInStream->Size(size, InBuffSize, platform::kSizeOfDestination) != platform::kMmNoError)
        return Fail("Unable to define recommended InBuffSize  ");
    if (DstBufferSize == 0 || DstBufferSize > MaxEncodedBlock) return Fail("!DstBufferSize");
    DstBuffer = new uint8_t[static_cast<size_t>(DstBufferSize)]();
    return true;
}

namespace {

// Takes the input device out of hWaveIn, so that it is closed with InDeviceMutex left.
std::unique_ptr<platform::WaveIn> TakeInputDevice() {
    std::lock_guard<std::mutex> guard(InDeviceMutex);
    return std::move(hWaveIn);
}

}  // namespace

bool OpenDevices() {
    CliLog(" OpenDevices begin");
    TakeInputDevice().reset();
    AllocBuff = 0;
    InBuf = 0;
    SrcFill = 0;
    SamplesRecorded = 0;
    {
        std::unique_ptr<platform::WaveIn> device;
        const platform::MmResult opened =
            platform::OpenWaveIn(device, static_cast<uint32_t>(std::max(0, InDevN.load())), InSrcFmt, InThreadQueue);
        // Each filled buffer is processed in the device's own wake-up, while the capture thread
        // runs: that thread then only waits for its quit, and no second thread wakes per block.
        if (opened == platform::kMmNoError && !InThreadDone)
            device->HandBackOnWorker([](platform::WaveHeader& header) {
                if (!InThreadDone) CaptureStep(header);
            });
        std::lock_guard<std::mutex> guard(InDeviceMutex);
        hWaveIn = std::move(device);
        if (opened != platform::kMmNoError) hWaveIn.reset();
    }
    if (hWaveIn == nullptr) return Fail("Unable to open In device");
    CliLog("waveInOpen: InDevN= " + std::to_string(InDevN));
    CliLog("Wave buffer size= " + std::to_string(WaveBufferSize));
    for (int slot = 0; slot < CaptureBufferCount; ++slot) {
        auto* buffer = new CaptureBuffer{};
        buffer->header.data = buffer->data;
        buffer->header.bufferLength = static_cast<uint32_t>(std::min<int32_t>(WaveBufferSize, sizeof buffer->data));
        buffer->header.user = static_cast<uintptr_t>(slot);
        CaptureBuffers[slot] = buffer;
        std::lock_guard<std::mutex> guard(InDeviceMutex);
        hWaveIn->PrepareHeader(buffer->header);
        if (hWaveIn->AddBuffer(buffer->header) != platform::kMmNoError) {
            hWaveIn->UnprepareHeader(buffer->header);
            FreeCaptureBuffer(slot);
            AudioReportError("Unable to allocate buffer ");
            return false;
        }
        ++AllocBuff;
        ++InBuf;
    }
    CliLog("Buffers are ready");
    return OpenEncoder();
}

void StartCapture() {
    // A start without the stop of the last one stops it first: never two capture threads.
    if (InThreadHandle.joinable()) FinishACMRec();
    RecMode = WMU_RecordOFFDONE;
    CheckAudioSettings();
    // The sound device workers run at the highest priority granted while capture runs; whatever
    // is refused, the start goes on.
    platform::RaiseSoundWorkers([](const std::string& line) { SrvLog(line); });
    InThreadQueue.Reset();
    InThreadDone = false;
    InThreadHandle.thread = std::thread(WorkerThreadProc);
    const bool opened = OpenDevices();
    CliLog("OpenDevices");
    DelayMs(100);
    if (!opened) {
        FreeCaptureBuffers();
        return;
    }
    platform::MmResult started;
    {
        std::lock_guard<std::mutex> guard(InDeviceMutex);
        started = hWaveIn->Start();
    }
    if (started == platform::kMmNoError) {
        CliLog("waveInStart Success. InBuf=" + std::to_string(InBuf) + " AllocBuff=" + std::to_string(AllocBuff));
        return;
    }
    FreeCaptureBuffers();
    CloseCapture();
    AudioReportError("Невозможно запустить потоки");
}

void RequestRecordOff() {
    int32_t expected = WMU_RecordON;
    RecMode.compare_exchange_strong(expected, WMU_RecordOFF);
}

void FinishACMRec() {
    VoxOn = 0;
    RecMode = WMU_RecordOFF;
    // Without a buffer at the device (no input device opened) there is nothing to flush: no wait
    // and no error, as a quit without a sound card is an ordinary one. A device holding buffers
    // that brings no flush is the error.
    const bool capturing = AllocBuff > 0;
    const bool flushed = capturing && WaitForRecMode(WMU_RecordOFFDONE);
    if (flushed) MemoLog("RecMode = WMU_RecordOFFDONE");
    else if (capturing) SrvLog("FinishACMRec error: RecMode != WMU_RecordOFFDONE");
    // Also after the time-out everything is released, so that a restart finds the device free and
    // no second capture thread.
    RecMode = WMU_RecordRelease;
    ResetCapture();
    InThreadQueue.PostQuit();
    MemoLog(WaitForRecMode(WMU_StopCompleted) ? "RecMode = WMU_StopCompleted" : "EmgStop");
    const bool joined = JoinCaptureThread();
    platform::RestoreSoundWorkers();
    CloseCapture();
    FreeCaptureBuffers();
    if (joined) {
        FreeEveryCaptureBuffer();
        InThreadQueue.Reset();
        RecMode = WMU_StopCompleted;
    }
}

void ResetCapture() {
    std::lock_guard<std::mutex> guard(InDeviceMutex);
    if (hWaveIn != nullptr) hWaveIn->Reset();
}

void FreeCaptureBuffers() {
    ResetCapture();
    delete[] SrcBuffer;
    SrcBuffer = nullptr;
    delete[] DstBuffer;
    DstBuffer = nullptr;
}

void CloseCapture() {
    DelayMs(40);
    platform::MmResult closed = platform::kMmNoError;
    // A buffer the capture step gets back from now on finds no device and is freed.
    std::unique_ptr<platform::WaveIn> device = TakeInputDevice();
    const bool hadDevice = device != nullptr;
    if (hadDevice) {
        device->Reset();
        closed = device->Close();
        device.reset();
    }
    DelayMs(40);
    if (hadDevice) MemoLog("waveInClose " + MmResultText(static_cast<int32_t>(closed), 0));
    if (hInStream != nullptr) {
        hInStream.reset();
        MemoLog("acmStreamClose " + MmResultText(0, 0));
    }
    DelayMs(40);
}
