// Opening and closing the output side: the playout thread, the device with its output buffers,
// the queue memory and the decoder.
#include "station/audio/playout.h"

#include <algorithm>
#include <iterator>
#include <new>
#include <system_error>

#include "platform/abrupt_end.h"
#include "platform/clock.h"
#include "platform/gui.h"
#include "station/audio/audio_hooks.h"
#include "station/audio/capture.h"
#include "station/audio/levels.h"
#include "station/audio/mm_text.h"
#include "station/audio/buffers.h"
#include "station/audio/rec_buffer.h"
#include "station/audio/reception.h"
#include "station/audio/rfile_player.h"
#include "station/log.h"
#include "station/relay_globals.h"
#include "station/settings.h"

platform::ThreadMessageQueue OutThreadQueue;
std::thread OutThreadHandle;

namespace {

// How long OutFinish waits for the playout thread to take its quit message.
constexpr int ThreadEndLimitMs = 2000;

std::atomic<uint8_t> outThreadDone{1};

platform::WaveHeader* NewHeader(uintptr_t user) {
    auto* header = new (std::nothrow) platform::WaveHeader;
    if (header == nullptr) return nullptr;
    header->data = new (std::nothrow) uint8_t[OutHdrSize]();
    if (header->data == nullptr) {
        delete header;
        return nullptr;
    }
    header->bufferLength = OutHdrSize;
    header->user = user;
    return header;
}

void DeleteHeader(platform::WaveHeader*& header) {
    if (header == nullptr) return;
    delete[] header->data;
    delete header;
    header = nullptr;
}

// Ends the playout thread: a quit message, then a bounded wait; a thread that does not end (it can
// only be waiting for OutLock) is left to end by itself and logged.
void EndOutThread(bool log = true) {
    if (!OutThreadHandle.joinable()) return;
    OutThreadQueue.PostQuit();
    for (int waited = 0; !outThreadDone && waited < ThreadEndLimitMs; waited += 5) platform::SleepMs(5);
    if (outThreadDone) {
        OutThreadHandle.join();
    } else {
        if (log) SrvLog("OutFinish: WorkerThreadProc2 still busy, it ends by itself");
        OutThreadHandle.detach();
    }
}

// A program that ends without OutFinish (a start that never finished) still ends the thread: a
// thread object destroyed while it runs would abort the program. Defined after the thread and its
// queue, so it goes first; the log may be gone by then.
struct EndOutThreadAtExit {
    ~EndOutThreadAtExit() { EndOutThread(false); }
} endOutThreadAtExit;

bool StartOutThread() {
    OutThreadQueue.Reset();
    outThreadDone = 0;
    try {
        OutThreadHandle = std::thread([] {
            const platform::AbruptEndStack endStack;
            WorkerThreadProc2(nullptr);
            outThreadDone = 1;
        });
    } catch (const std::system_error&) {
        outThreadDone = 1;
        return false;
    }
    return true;
}

// One step of OutOpen failed: the report, and 0 for OutOpen to return.
int OpenFailed(const char* text) {
    AudioReportError(text);
    return 0;
}

}  // namespace

void OutInit() {
    // A thread left by an earlier start whose output side did not open ends first.
    EndOutThread();
    if (!StartOutThread()) SrvLog("OutInit: WorkerThreadProc2 ERROR");
    OutSrcFmt = platform::Gsm610Format8k();
    OutBlockSize = OutSrcFmt.blockAlign;
    OutDstFmt = platform::PcmFormat8k16Mono();
    OutHdrSize = OutSlotBytes;
    OutOpen();
}

int OutOpen() {
    // What an earlier open left behind is released first, so nothing is opened twice.
    OutFreeBuffers();
    OutClose();
    {
        platform::CriticalSectionGuard guard(OutLock);
        ResetOutQueue(false);
        OutAllocatedBuffers = 0;
        std::fill(std::begin(OutHeaderIdle), std::end(OutHeaderIdle), uint8_t{1});
        OutMode = WMU_PlayOFF;
    }

    std::unique_ptr<platform::WaveOut> device;
    if (platform::OpenWaveOut(device, static_cast<uint32_t>(OutDevN.load()), OutDstFmt, OutThreadQueue) !=
        platform::kMmNoError)
        return OpenFailed("Невозможно открыть устройство вывода");
    // With the playout thread running, each returned buffer is refilled in the device's own
    // wake-up: the thread itself then only waits for its quit. Without it (tests that drive the
    // refill by hand) the buffers are posted to its queue.
    if (outThreadDone == 0)
        device->HandBackOnWorker([](platform::WaveHeader& header) {
            if (outThreadDone == 0) OutBufferDone(&header);
        });
    hWaveOut = device.release();
    MemoLog("waveOutOpen: OutDevN= " + std::to_string(OutDevN));

    OutHdrSize = OutSlotBytes;
    {
        platform::CriticalSectionGuard guard(OutLock);
        for (int index = 0; index < OutHeaderCount; ++index) {
            OutHeaders[index] = NewHeader(static_cast<uintptr_t>(index));
            if (OutHeaders[index] == nullptr) return OpenFailed("Недостаточно памяти для основной звуковой буфер");
        }
        cBuf = new (std::nothrow) uint8_t[size_t{OutSlotCount} * OutSlotBytes]();
        if (cBuf == nullptr) return OpenFailed("Недостаточно памяти для накопительный буфер");
        ResetOutQueue(true);
    }

    platform::CriticalSectionGuard decode(DecodeLock);
    OutConvertFlags = platform::kConvertBlockAlign | platform::kConvertStart;
    if (platform::OpenConversionStream(OutSrcFmt, OutDstFmt, hOutStream) != platform::kMmNoError)
        return OpenFailed("Невозможно открыть поток преобразования (вывод)");
    OutSrcBuffer = new (std::nothrow) uint8_t[static_cast<size_t>(OutBlockSize)]();
    if (OutSrcBuffer == nullptr) return OpenFailed("Недостаточно памяти для исходного буфера");
    if (RecBufferInst == nullptr || RecBufferInst->Memory == nullptr)
        return OpenFailed("Недостаточно памяти для  буфера записи");
    if (hOutStream->Size(static_cast<uint32_t>(OutBlockSize), OutDstSize, platform::kSizeOfSource) !=
        platform::kMmNoError)
        return OpenFailed("OUT Невозможно получить размер буфера результата");
    uint32_t recommended = 0;
    if (hOutStream->Size(OutDstSize, recommended, platform::kSizeOfDestination) != platform::kMmNoError)
        return OpenFailed("Невозможно получить рек. размер исх. буфера ");
    if (OutDstSize == 0) return OpenFailed("Исходный буфер слишком мал для преобразования");
    OutDstBuffer = new (std::nothrow) uint8_t[OutDstSize]();
    if (OutDstBuffer == nullptr) return OpenFailed("Недостаточно памяти для буфера результата");

    OutStreamHeader = platform::StreamHeader{};
    OutStreamHeader.source = OutSrcBuffer;
    OutStreamHeader.sourceLength = static_cast<uint32_t>(OutBlockSize);
    OutStreamHeader.destination = OutDstBuffer;
    OutStreamHeader.destinationLength = OutDstSize;
    const platform::MmResult prepared = hOutStream->PrepareHeader(OutStreamHeader);
    if (prepared != platform::kMmNoError) {
        OutReset();
        MemoLog("OUT Невозможно подготовить заголовок потока\r\n" + MmResultText(prepared, ShowErrors != 0));
        return 0;
    }
    return 1;
}

void OutFreeBuffers() {
    // Under DecodeLock: a receive path may be decoding into these buffers right now.
    platform::CriticalSectionGuard decode(DecodeLock);
    if (hOutStream != nullptr && (OutStreamHeader.status & platform::kStreamHeaderPrepared) != 0)
        hOutStream->UnprepareHeader(OutStreamHeader);
    OutReset();
    delete[] OutSrcBuffer;
    OutSrcBuffer = nullptr;
    delete[] OutDstBuffer;
    OutDstBuffer = nullptr;
    OutStreamHeader = platform::StreamHeader{};
}

void OutClose() {
    // A file being played has lost its output; its player ends at the next read.
    CloseRFile();
    {
        platform::CriticalSectionGuard decode(DecodeLock);
        hOutStream.reset();
    }
    platform::WaveOut* device = nullptr;
    {
        platform::CriticalSectionGuard guard(OutLock);
        device = hWaveOut.exchange(nullptr);
    }
    // Closed with OutLock left: the device's worker may be refilling a buffer under it, and the
    // close waits for the worker. A buffer it returns from now on finds no device and stays idle.
    if (device != nullptr) {
        // A device that still holds buffers refuses the close; it is reset and released all the same.
        if (device->Close() != platform::kMmNoError) device->Reset();
        delete device;
    }
    platform::CriticalSectionGuard guard(OutLock);
    ResetOutQueue(false);
    delete[] cBuf;
    cBuf = nullptr;
    for (platform::WaveHeader*& header : OutHeaders) DeleteHeader(header);
}

void OutFinish() {
    for (int step = 0; step < 200 && OutAllocatedBuffers > 0; ++step) {
        DelayMs(10);
        platform::SleepMs(5);
    }
    OutThreadQueue.PostQuit();
    DelayMs(200);
    OutReset();
    EndOutThread();
    OutFreeBuffers();
    OutClose();
    MemoLog("OutFinish*OutAllocatedBuffers = " + std::to_string(OutAllocatedBuffers));
}
