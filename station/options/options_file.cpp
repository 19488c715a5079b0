#include "station/options/options_file.h"

#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "common/lang_loader.h"
#include "platform/files.h"
#include "platform/locks.h"
#include "platform/message_box.h"
#include "station/relay_globals.h"
#include "station/settings.h"
#include "station/log.h"
#include "station/special_folders.h"

namespace {

// Layout: fixed blocks at absolute offsets, the fields of each block back to back.
constexpr int FileSize = 900;
constexpr int MinReadableSize = 889;  // the last field ends at 732
constexpr int VersionOffset = 0;
constexpr int VersionLength = 9;
constexpr int ConnectionOffset = 15;  // flags, ports, then the four texts from 32
constexpr int TextAreaEnd = 298;      // the texts end at or before this offset
constexpr int AudioOffset = 300;
constexpr int RadioOffset = 500;
constexpr int WindowOffset = 700;
constexpr int OwnAdvOffset = 720;
constexpr int PeerAdvOffset = 730;
constexpr int AdvertisedSlots = 3;    // password slots 1..3 are the admitted passwords

constexpr const char* WriteErrorText = "Options file write ERROR";
// The box also says what a failed save means for the operator.
constexpr const char* NotSavedText =
    "\nThe settings stay in effect until the program ends, but they were not saved.";
constexpr const char* ReadErrorText = "Options file read ERROR";
constexpr const char* ErrorCaption = "ERROR! ";

// Writes little-endian fields through the file's own position; every failed seek or short write
// adds to the error count and writing goes on.
class FieldWriter {
public:
    explicit FieldWriter(int handle) : handle_(handle) {}

    void Seek(int64_t offset) {
        if (platform::FileSeek(handle_, offset, 0) != offset) ++errors;
    }
    void Bytes(const void* data, int count) {
        if (platform::FileWrite(handle_, data, count) != count) ++errors;
    }
    void U8(uint8_t v) { Bytes(&v, 1); }
    void Flag(uint8_t v) { U8(v != 0 ? 1 : 0); }
    void I16(int16_t v) { Le(static_cast<uint16_t>(v), 2); }
    void I32(int32_t v) { Le(static_cast<uint32_t>(v), 4); }
    void F32(float v) { Le(std::bit_cast<uint32_t>(v), 4); }
    void F64(double v) { Le(std::bit_cast<uint64_t>(v), 8); }
    void Text(const std::string& text) {
        I32(static_cast<int32_t>(text.size()));
        Bytes(text.data(), static_cast<int>(text.size()));
    }
    int64_t Position() const { return platform::FileSeek(handle_, 0, 1); }

    int errors = 0;

private:
    void Le(uint64_t v, int width) {
        uint8_t b[8];
        for (int i = 0; i < width; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
        Bytes(b, width);
    }
    int handle_;
};

// Reads little-endian fields; a failed field leaves its target untouched and counts an error.
class FieldReader {
public:
    explicit FieldReader(int handle) : handle_(handle) {}

    void Seek(int64_t offset) {
        if (platform::FileSeek(handle_, offset, 0) != offset) ++errors;
    }
    bool Bytes(void* data, int count) {
        if (platform::FileRead(handle_, data, count) == count) return true;
        ++errors;
        return false;
    }
    bool U8(uint8_t& v) { return Bytes(&v, 1); }
    bool I16(int16_t& v) {
        uint64_t raw;
        if (!Le(raw, 2)) return false;
        v = static_cast<int16_t>(static_cast<uint16_t>(raw));
        return true;
    }
    bool I32(int32_t& v) {
        uint64_t raw;
        if (!Le(raw, 4)) return false;
        v = static_cast<int32_t>(static_cast<uint32_t>(raw));
        return true;
    }
    bool F32(float& v) {
        uint64_t raw;
        if (!Le(raw, 4)) return false;
        v = std::bit_cast<float>(static_cast<uint32_t>(raw));
        return true;
    }
    bool F64(double& v) {
        uint64_t raw;
        if (!Le(raw, 8)) return false;
        v = std::bit_cast<double>(raw);
        return true;
    }
    int64_t Position() const { return platform::FileSeek(handle_, 0, 1); }

    int errors = 0;

private:
    bool Le(uint64_t& v, int width) {
        uint8_t b[8];
        if (!Bytes(b, width)) return false;
        v = 0;
        for (int i = 0; i < width; ++i) v |= static_cast<uint64_t>(b[i]) << (8 * i);
        return true;
    }
    int handle_;
};

// A text of the area from offset 32: its length, then its bytes, ending at or before 298.
bool ReadAreaText(FieldReader& in, std::string& text) {
    int32_t length;
    if (!in.I32(length)) return false;
    const int64_t start = in.Position();
    if (length < 0 || start < 0 || start + length > TextAreaEnd) {
        ++in.errors;
        return false;
    }
    std::string bytes(static_cast<size_t>(length), '\0');
    if (!in.Bytes(bytes.data(), length)) return false;
    text = bytes;
    return true;
}

// A stored flag counts as set only when its byte is exactly 1.
void ReadFlag(FieldReader& in, uint8_t& target) {
    uint8_t b;
    if (in.U8(b)) target = b == 1 ? 1 : 0;
}
void ReadFlag(FieldReader& in, std::atomic<uint8_t>& target) {
    uint8_t b;
    if (in.U8(b)) target = b == 1 ? 1 : 0;
}

template <typename T, typename Atomic>
void ReadInto(FieldReader& in, bool (FieldReader::*read)(T&), Atomic& target) {
    T v;
    if ((in.*read)(v)) target = v;
}

std::string NumberText(double v) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.10g", v);
    return buffer;
}

uint8_t ClampInterval(uint8_t minutes) {
    if (minutes == 0) return 1;
    return minutes > 60 ? 60 : minutes;
}

// Values that would stop the station from working (a division by the comfort-noise level, a
// playout queue that never fills, time-outs that fire at once or never) fall back to their
// defaults; the line names the field so that the file can be mended.
void FallBackWhenOutside(std::vector<std::string>& lines) {
    auto note = [&lines](const char* field, const std::string& value, const char* fallback) {
        lines.push_back(std::string("ReadOptions: ") + field + " = " + value +
                        " out of range, default " + fallback + " used");
    };
    if (ComfortNoiseLevel < 1) {
        note("ComfortNoiseLevel", std::to_string(ComfortNoiseLevel.load()), "100");
        ComfortNoiseLevel = 100;
    }
    if (JitterBuffers < 2 || JitterBuffers > 30) {
        note("JitterBuffers", std::to_string(JitterBuffers.load()), "4");
        JitterBuffers = 4;
    }
    if (!std::isfinite(PttOffTime) || PttOffTime <= 0.0) {
        note("PttOffTime", NumberText(PttOffTime), "0.0012");
        PttOffTime = 0.0012;
    }
    if (!std::isfinite(CliTimeOut) || CliTimeOut <= 0.0) {
        note("CliTimeOut", NumberText(CliTimeOut), "0.0009");
        CliTimeOut = 0.0009;
    }
    if (RXMode < 1 || RXMode > 5) {
        note("RXMode", std::to_string(RXMode.load()), "1");
        RXMode = 1;
    }
    if (TXMode < 1 || TXMode > 3) {
        note("TXMode", std::to_string(TXMode.load()), "2");
        TXMode = 2;
    }
    if (LangLoader != nullptr && (LangLoader->Choosed < 1 || LangLoader->Choosed > 3)) {
        note("Language", std::to_string(LangLoader->Choosed), "2");
        LangLoader->Choosed = 2;
    }
}

void ReportFailure(const char* text, const char* explanation = "") {
    platform::MessageBox(std::string(text) + explanation, ErrorCaption);
    SrvLog(text);
}

// Filler for the bytes no field covers. A generator of its own, so that saving from a receive
// thread does not reseed the one the comfort noise draws from.
void WriteFiller(FieldWriter& out) {
    std::minstd_rand generator(static_cast<uint32_t>(
        std::chrono::system_clock::now().time_since_epoch().count()));
    uint8_t filler[FileSize];
    for (auto& b : filler) b = static_cast<uint8_t>(generator());
    out.Bytes(filler, FileSize);
}

void WriteFields(FieldWriter& out, const std::string (&passwords)[AdvertisedSlots]) {
    char version[VersionLength] = {};
    VersionText.copy(version, VersionLength);
    out.Seek(VersionOffset);
    out.Bytes(version, VersionLength);

    out.Seek(ConnectionOffset);
    out.Flag(ServerMode);
    out.I32(Port1);
    out.I16(static_cast<int16_t>(Port2.load()));
    out.I32(ServerPort1);
    out.I16(static_cast<int16_t>(ServerPort2.load()));
    out.I16(static_cast<int16_t>(ClientPort2.load()));
    out.Flag(AutoConnect);
    out.Flag(StayServerOn);
    out.Text(ServerIP);
    for (const auto& password : passwords) out.Text(password);
    const int64_t areaEnd = out.Position();
    if (areaEnd < 0 || areaEnd > TextAreaEnd) ++out.errors;

    out.Seek(AudioOffset);
    out.I32(InDevN);
    out.I32(OutDevN);
    out.F32(MicBoost);
    out.I16(VoxOnLevel);
    out.I16(VoxOffLevel);
    out.I16(SilenceThreshold);
    out.I32(JitterBuffers);
    out.I16(ComfortNoiseLevel);
    out.Flag(RecBufferEnabled);
    out.Flag(AutoLevel);

    out.Seek(RadioOffset);
    out.I32(LptBase);
    out.I32(LptRxThreshold);
    out.I32(RXMode);
    out.I32(TXMode);
    out.Flag(FControlEnabled);
    out.F64(PttOffTime);
    out.F64(CliTimeOut);

    out.Seek(WindowOffset);
    out.Flag(StayOnTop);
    out.I32(LangLoader != nullptr ? LangLoader->Choosed : 2);

    out.Seek(OwnAdvOffset);
    out.Flag(OwnAdvOn);
    out.U8(OwnAdvInterval);

    out.Seek(PeerAdvOffset);
    out.Flag(PeerAdvOn);
    out.U8(PeerAdvInterval);
}

// The texts land in their settings as they are read; the passwords are handed back, since the
// password table is rewritten under AbonLock, which is not taken inside OptionsLock.
void ReadFields(FieldReader& in, std::string (&passwords)[AdvertisedSlots], bool (&gotPassword)[AdvertisedSlots]) {
    char version[VersionLength];
    in.Seek(VersionOffset);
    in.Bytes(version, VersionLength);  // not compared with anything

    in.Seek(ConnectionOffset);
    ReadFlag(in, ServerMode);
    ReadInto(in, &FieldReader::I32, Port1);
    int16_t port;
    if (in.I16(port)) Port2 = static_cast<uint16_t>(port);
    ReadInto(in, &FieldReader::I32, ServerPort1);
    if (in.I16(port)) ServerPort2 = static_cast<uint16_t>(port);
    if (in.I16(port)) ClientPort2 = static_cast<uint16_t>(port);
    ReadFlag(in, AutoConnect);
    ReadFlag(in, StayServerOn);
    std::string text;
    if (ReadAreaText(in, text)) {
        ServerIP = text;
        for (int slot = 0; slot < AdvertisedSlots; ++slot) {
            if (!ReadAreaText(in, passwords[slot])) break;
            gotPassword[slot] = true;
        }
    }

    in.Seek(AudioOffset);
    ReadInto(in, &FieldReader::I32, InDevN);
    ReadInto(in, &FieldReader::I32, OutDevN);
    ReadInto(in, &FieldReader::F32, MicBoost);
    ReadInto(in, &FieldReader::I16, VoxOnLevel);
    ReadInto(in, &FieldReader::I16, VoxOffLevel);
    ReadInto(in, &FieldReader::I16, SilenceThreshold);
    ReadInto(in, &FieldReader::I32, JitterBuffers);
    ReadInto(in, &FieldReader::I16, ComfortNoiseLevel);
    ReadFlag(in, RecBufferEnabled);
    ReadFlag(in, AutoLevel);

    in.Seek(RadioOffset);
    ReadInto(in, &FieldReader::I32, LptBase);
    ReadInto(in, &FieldReader::I32, LptRxThreshold);
    ReadInto(in, &FieldReader::I32, RXMode);
    ReadInto(in, &FieldReader::I32, TXMode);
    ReadFlag(in, FControlEnabled);
    ReadInto(in, &FieldReader::F64, PttOffTime);
    ReadInto(in, &FieldReader::F64, CliTimeOut);

    in.Seek(WindowOffset);
    ReadFlag(in, StayOnTop);
    int32_t language;
    if (in.I32(language) && LangLoader != nullptr) LangLoader->Choosed = language;

    // Both announcement flags depend on the station's own announcement file.
    const bool ownAdvExists = platform::FileExists(OwnAdvName);
    uint8_t b;
    in.Seek(OwnAdvOffset);
    if (in.U8(b)) OwnAdvOn = (b == 1 && ownAdvExists) ? 1 : 0;
    if (in.U8(b)) OwnAdvInterval = ClampInterval(b);

    in.Seek(PeerAdvOffset);
    if (in.U8(b)) PeerAdvOn = (b == 1 && ownAdvExists) ? 1 : 0;
    if (in.U8(b)) PeerAdvInterval = ClampInterval(b);
}

bool CopyToBackup(const std::string& from, const std::string& to) {
    std::string bytes;
    if (!platform::ReadWholeFile(from, bytes)) return false;
    platform::DeleteFile(to);
    const int handle = platform::FileCreate(to, true);
    if (handle <= 0) return false;
    const int size = static_cast<int>(bytes.size());
    const bool ok = platform::FileWrite(handle, bytes.data(), size) == size && platform::FileFlush(handle);
    platform::FileClose(handle);
    return ok;
}

}  // namespace

std::atomic<uint8_t> OptionsUnsaved{0};

std::string OptionsFile() { return platform::JoinPath(ProgramDir, "\\KQ1.o"); }

std::string OptionsBackupFile() { return platform::JoinPath(ProgramDir, "\\KQ1.bao"); }

bool WriteOptions() {
    std::string passwords[AdvertisedSlots];
    {
        platform::ReadGuard guard(AbonLock);
        for (int slot = 0; slot < AdvertisedSlots; ++slot) passwords[slot] = stABONS[slot + 1].Password;
    }

    int errors = 0;
    {
        platform::CriticalSectionGuard guard(OptionsLock);
        const std::string target = OptionsFile();
        const std::string backup = OptionsBackupFile();
        const std::string fresh = target + ".new";

        // The new file is written whole and flushed before anything is renamed, so that a
        // failure at any step leaves the previous settings where the next start finds them.
        const int handle = platform::FileCreate(fresh, true);
        if (handle <= 0) {
            errors = 1;
        } else {
            FieldWriter out(handle);
            WriteFiller(out);
            WriteFields(out, passwords);
            if (!platform::FileFlush(handle)) ++out.errors;
            platform::FileClose(handle);
            errors = out.errors;

            // The backup is a copy, so that "KQ1.o" exists at every moment of the save.
            if (errors == 0 && platform::FileExists(target) && !CopyToBackup(target, backup)) ++errors;
            if (errors == 0 && !platform::RenameFile(fresh, target)) ++errors;
            if (errors != 0) platform::DeleteFile(fresh);
        }
    }
    OptionsUnsaved = errors != 0 ? 1 : 0;
    if (errors == 0) return true;
    ReportFailure(WriteErrorText, NotSavedText);
    return false;
}

bool ReadOptions() {
    std::string passwords[AdvertisedSlots];
    bool gotPassword[AdvertisedSlots] = {};
    std::vector<std::string> fallbackLines;
    int errors = 0;
    {
        platform::CriticalSectionGuard guard(OptionsLock);
        const int handle = platform::FileOpen(OptionsFile(), platform::ReadOnly);
        const int64_t size = handle > 0 ? platform::FileSeek(handle, 0, 2) : -1;
        if (handle <= 0 || size < MinReadableSize) {
            StatusText += "Option file access ERROR \r\n";
            SrvLog(StatusText);
            platform::FileClose(handle);
            return true;
        }
        FieldReader in(handle);
        ReadFields(in, passwords, gotPassword);
        platform::FileClose(handle);
        errors = in.errors;
        FallBackWhenOutside(fallbackLines);
    }
    {
        platform::WriteGuard guard(AbonLock);
        for (int slot = 0; slot < AdvertisedSlots; ++slot) {
            if (gotPassword[slot]) stABONS[slot + 1].Password = passwords[slot];
        }
    }
    for (const auto& line : fallbackLines) SrvLog(line);
    if (errors == 0) return true;
    ReportFailure(ReadErrorText);
    return false;
}
