#include "station/audio/rfile_player.h"

#include <cstring>

#include "platform/files.h"
#include "platform/gui.h"
#include "station/audio/audio_hooks.h"
#include "station/audio/formats.h"
#include "station/audio/playout.h"
#include "station/audio/reception.h"
#include "station/audio/reception_events.h"
#include "station/audio/transmission.h"
#include "station/log.h"
#include "station/relay_globals.h"
#include "station/settings.h"

std::atomic<int> RFileReadHandle{0};

namespace {

constexpr int RFileHeaderSize = 300;
constexpr int BlockSizeOffset = 60;
constexpr int FormatSizeOffset = 64;
constexpr int FormatRecordOffset = 68;
constexpr uint32_t RFileMaxFormatSize = RFileHeaderSize - FormatRecordOffset;  // 232

// Only one playback at a time; GUI thread.
std::atomic<bool> PlaybackRunning{false};

uint32_t LittleEndian32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

void EnableMenu(bool on) {
    if (PlayerSurroundings* surroundings = CurrentPlayerSurroundings()) surroundings->EnableMainMenu(on);
}

bool PlaybackMayGoOn() { return WorkRunning != 0 && PlayAllowed == 1; }

}  // namespace

PlaybackScope::PlaybackScope(const char* routine) : acquired_(!PlaybackRunning.exchange(true)) {
    if (!acquired_) SrvLog(std::string(routine) + ": playback already running");
}

PlaybackScope::~PlaybackScope() {
    if (acquired_) PlaybackRunning = false;
}

void CloseRFile() {
    const int handle = RFileReadHandle.exchange(0);
    if (handle > 0) platform::FileClose(handle);
}

bool OpenRFile(const std::string& name) {
    const int handle = platform::FileOpen(name, platform::ReadOnly);
    if (handle < 1) {
        AudioReportError("Ошибка открытия файла .rf");
        return false;
    }
    RFileReadHandle = handle;
    // The whole header is read first, and n and the block size are checked before the format
    // record is looked at, so a hostile n never reaches past the header. A file shorter than the
    // header still passes when it holds the format record: its body starts beyond its end, and the
    // first command read fails.
    uint8_t header[RFileHeaderSize] = {};
    const int got = platform::FileRead(handle, header, RFileHeaderSize);
    const bool fields = got >= FormatRecordOffset;
    const uint32_t blockSize = fields ? LittleEndian32(header + BlockSizeOffset) : 0;
    const uint32_t formatSize = fields ? LittleEndian32(header + FormatSizeOffset) : 0;
    const bool valid = fields && formatSize <= RFileMaxFormatSize &&
                       got >= FormatRecordOffset + static_cast<int>(formatSize) &&
                       blockSize == static_cast<uint32_t>(OutBlockSize) &&
                       platform::FileSeek(handle, RFileHeaderSize, 0) == RFileHeaderSize;
    if (!valid) {
        AudioReportError("Невозможно прочитать заголовок файла .rf");
        CloseRFile();
        return false;
    }
    return true;
}

uint8_t ReadRFileCommand() {
    uint8_t code = 0;
    const int handle = RFileReadHandle;
    if (handle > 0 && platform::FileRead(handle, &code, 1) == 1) return code;
    CloseRFile();
    AudioReportError("Unable to read command from .rf file");
    return 0;
}

void PlayRFileCommand(uint8_t* code) {
    if (code == nullptr) return;
    switch (*code) {
    case StreamSound:
    case StreamSoundLast: {
        // Read into a block of our own first: a short file leaves the decoder's input untouched.
        uint8_t block[MaxEncodedBlock];
        const int size = OutBlockSize;
        const int handle = RFileReadHandle;
        if (size <= 0 || size > MaxEncodedBlock || handle <= 0 || platform::FileRead(handle, block, size) != size) {
            MemoLog("OUT: R_SOUND Block read error ");
            return;
        }
        platform::CriticalSectionGuard decode(DecodeLock);
        if (OutSrcBuffer == nullptr) return;  // the playout side is not open
        std::memcpy(OutSrcBuffer, block, static_cast<size_t>(size));
        OutDecompressBuffer(*code == StreamSoundLast ? 1 : 0);
        return;
    }
    case StreamSilence: {
        platform::CriticalSectionGuard decode(DecodeLock);
        FillSilence(&SilenceFill);
        return;
    }
    case StreamFinish:
        // The owner releases the radio at the last block once the player's hold is let go.
        OwnerFinish();
        DrainOutQueue(false, PlaybackMayGoOn);
        return;
    default:
        return;
    }
}

uint8_t PlayRFile(const std::string& name, platform::CriticalSection* openLock) {
    const PlaybackScope playback("PlayRFile");
    if (!playback.Acquired()) return PlayAllowed;
    if (!platform::FileExists(name)) {
        EnableMenu(true);
        return PlayAllowed;
    }
    EnableMenu(false);
    const uint8_t savedAutoLevel = AutoLevel;
    AutoLevel = 0;
    const int32_t savedJitterBuffers = JitterBuffers;
    JitterBuffers = 4;
    OutMode = WMU_PlayOFF;

    // A failure to open shows at the first command read.
    if (RFileReadHandle != 0) {
        platform::FileSeek(RFileReadHandle, RFileHeaderSize, 0);
    } else if (openLock != nullptr) {
        platform::CriticalSectionGuard guard(*openLock);
        OpenRFile(name);
    } else {
        OpenRFile(name);
    }

    // The file is a stream of its own, and what the decoder hears after it is another.
    RestartDecoderStream();
    // The first nine commands 20 ms apart, the later ones 31 ms: faster than the 40 ms of audio per
    // block, so the queue fills ahead of the device.
    int count = 0;
    while (PlayAllowed == 1) {
        uint8_t code = ReadRFileCommand();
        PlayRFileCommand(&code);
        ++count;
        if (code == StreamFinish || code == 0) break;
        DelayMs(count < 10 ? 20 : 31);
    }

    CloseRFile();
    RestartDecoderStream();
    LevelSum = 0;
    LevelCount = 0;
    LevelMean = 0;
    JitterBuffers = savedJitterBuffers;
    AutoLevel = savedAutoLevel;
    EnableMenu(true);
    return PlayAllowed;
}
