#include "station/audio/record_file.h"

#include <mutex>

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
// From the file's creation to its closing: a send of the own file keeps away from a file that is
// not complete. Written under OwnAdvLock.
std::atomic<bool> RFileRecording{false};

void AbandonFile() {
    std::lock_guard<std::mutex> guard(RFileMutex);
    const int handle = RFileWriteHandle.exchange(0);
    if (handle > 0) platform::FileClose(handle);
}

bool Fail(const std::string& text) {
    AudioReportError(text);
    AbandonFile();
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
    if (RFileRecording) return true;
    // Tested only when a file is to be written, so that a full disk does not hold up every start.
    if (platform::DiskFree(".") < MinFreeBytes) {
        AudioReportError("DiskFree < 200 MB. File do not created!");
        return false;
    }

    // OwnAdvLock only around the creation and the closing: a recording started from the window
    // lasts as long as the button is held, and the GUI thread must not keep a lock that the
    // receive threads take across its waits meanwhile.
    platform::CriticalSectionGuard guard(OwnAdvLock);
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
    RFileRecording = true;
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
    platform::CriticalSectionGuard own(OwnAdvLock);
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
    RFileRecording = false;
}

bool OwnAdvBeingRecorded() { return RFileRecording; }
