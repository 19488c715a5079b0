#include "station/audio/record_file.h"

#include <mutex>
#include <thread>

#include "platform/codec/codec.h"
#include "platform/files.h"
#include "station/audio/audio_hooks.h"
#include "station/audio/formats.h"
#include "station/audio/transmission.h"
#include "station/relay_globals.h"
#include "station/settings.h"
#include "station/text_helpers.h"

std::atomic<int> RFileWriteHandle{0};

namespace {

constexpr int64_t MinFreeBytes = 200000000;
constexpr int RFileBodyOffset = 300;
constexpr uint32_t RFileMaxFormatSize = 232;

// Guards RFileWriteHandle against a block write and the closing at the same moment.
std::mutex RFileMutex;
// OwnAdvLock is held for the open file by the thread that created it; only that thread may
// release it (a critical section belongs to its owner).
std::atomic<bool> RFileLockHeld{false};
std::atomic<std::thread::id> RFileLockOwner{};

void AbandonFile() {
    std::lock_guard<std::mutex> guard(RFileMutex);
    const int handle = RFileWriteHandle.exchange(0);
    if (handle > 0) platform::FileClose(handle);
}

void ReleaseOwnAdvLock() {
    if (!RFileLockHeld || RFileLockOwner.load() != std::this_thread::get_id()) return;
    RFileLockHeld = false;
    OwnAdvLock.Leave();
}

bool Fail(const std::string& text) {
    AudioReportError(text);
    AbandonFile();
    ReleaseOwnAdvLock();
    return false;
}

template <typename T>
bool WriteField(int handle, T value) {
    uint8_t bytes[sizeof(T)];
    for (size_t i = 0; i < sizeof(T); ++i) bytes[i] = static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i));
    return platform::FileWrite(handle, bytes, sizeof bytes) == static_cast<int>(sizeof bytes);
}

}  // namespace

bool CreateRecordFiles() {
    uint32_t formatSize = 0;
    if (platform::FormatTagSize(InDstFmt.formatTag, formatSize) != platform::kMmNoError) {
        AudioReportError("Unable to acquire FormatTagDetails");
        return false;
    }
    if (RFileWriteOn != 1) return true;
    // A second start during the same recording keeps the file that is being written.
    if (RFileLockHeld) return true;
    // Tested only when a file is to be written, so that a full disk does not hold up every start.
    if (platform::DiskFree(".") < MinFreeBytes) {
        AudioReportError("DiskFree < 200 MB. File do not created!");
        return false;
    }

    OwnAdvLock.Enter();
    RFileLockOwner = std::this_thread::get_id();
    RFileLockHeld = true;
    const int created = platform::FileCreate(OwnAdvName);
    if (created < 1) return Fail("Unable to create R file header");
    platform::FileClose(created);
    const int handle = platform::FileOpen(OwnAdvName, platform::ReadWrite);
    if (handle < 1) return Fail("Unable to open file  " + OwnAdvName);
    RFileWriteHandle = handle;

    SplitNow();
    const std::string stamp = DateParts[0] + "." + DateParts[1] + "." + DateParts[2] + "_" + DateParts[3] + ":" +
                              DateParts[4] + ":" + DateParts[5] + "_" + PadRight("", 20) + PadRight("", 20);
    if (platform::FileWrite(handle, stamp.data(), static_cast<int>(stamp.size())) != static_cast<int>(stamp.size()))
        return Fail("Unable to record in  file  ");
    // The record must end before the body does.
    if (formatSize > RFileMaxFormatSize) return Fail("Unable to prepare file for record ");
    uint8_t format[RFileMaxFormatSize] = {};
    const size_t stored = platform::StoreWaveFormat(InDstFmt, format, formatSize);
    const bool written = WriteField<uint16_t>(handle, RecFormatTag) &&
                         WriteField<uint32_t>(handle, static_cast<uint32_t>(DstBufferSize)) &&
                         WriteField<uint32_t>(handle, formatSize) && stored == formatSize &&
                         platform::FileWrite(handle, format, static_cast<int>(formatSize)) ==
                             static_cast<int>(formatSize) &&
                         platform::FileSeek(handle, RFileBodyOffset, 0) == RFileBodyOffset;
    if (!written) return Fail("Unable to prepare file for record ");
    return true;
}

bool WriteRecordCommand(uint8_t code, const uint8_t* block, int size) {
    std::lock_guard<std::mutex> guard(RFileMutex);
    const int handle = RFileWriteHandle;
    if (RFileWriteOn != 1 || handle <= 0) return true;
    if (platform::FileWrite(handle, &code, 1) == 1 && (size == 0 || platform::FileWrite(handle, block, size) == size))
        return true;
    RFileWriteHandle = 0;
    platform::FileClose(handle);
    return false;
}

void CloseRecordFile() {
    {
        std::lock_guard<std::mutex> guard(RFileMutex);
        const int handle = RFileWriteHandle.exchange(0);
        // The end mark goes into every file still open, also when the record button was let go
        // before the transmission ended, so that no file is left open or its lock held.
        if (handle > 0) {
            const uint8_t finish = StreamFinish;
            platform::FileWrite(handle, &finish, 1);
            platform::FileClose(handle);
        }
    }
    ReleaseOwnAdvLock();
}
