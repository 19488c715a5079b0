/*
 * Sets up and drives one voice test station. The constructor copies the fake parallel-port library
 * into the station's folder, writes the options file with fixed audio settings laid over the
 * pair's options bytes, creates an empty capture file and an ALSA config that backs `default` with
 * the capture and playback files, and points the program's environment at that config. While the
 * program runs, a test appends PCM to the capture file, watches how far the program has read it
 * through /proc, and watches the playback file grow; it reads the whole playback once the program
 * has ended. The signal builders make 16-bit little-endian PCM at 8000 Hz, kBlockBytes to a block.
 */
#include "tests/e2e/voice/voice_station.h"

#include <cmath>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "tests/common/alsa_file_config.h"
#include "tests/common/gsm_reference.h"
#include "tests/station/options/options_image.h"

namespace voice_test {
namespace {

// Appends one sample low byte first, the order the pair test's SampleAt reads back.
void Put(Bytes& out, int sample) {
    const auto s = static_cast<uint16_t>(static_cast<int16_t>(sample));
    out.push_back(static_cast<uint8_t>(s & 0xFF));
    out.push_back(static_cast<uint8_t>(s >> 8));
}

}  // namespace

VoiceStation::VoiceStation(const LinkSettings& settings, int rxMode) : LinkStation(settings) {
    std::filesystem::copy_file(FAKE_ICENTR_PATH, Folder().Path() / "icentr.dll");
    // The audio settings the tests rely on, over the pair's options file.
    std::string options = OptionsFileBytes(settings);
    // The image starts from the pair's options bytes at offset 0, and only the audio fields are
    // overwritten in place. With a silence threshold of 500, QuietNoise at its default amplitude
    // of 200 stays silent, while the 16000 tone is far above the VOX-on level of 1000.
    OptionsImage image(0);
    image.Chars(0, options)
        .I32(OptionsImage::RXModeAt, rxMode)
        .U8(OptionsImage::AutoLevelAt, 0)
        .I16(OptionsImage::VoxOnLevelAt, 1000)
        .I16(OptionsImage::VoxOffLevelAt, 350)
        .I16(OptionsImage::SilenceThresholdAt, 500)
        .I32(OptionsImage::JitterBuffersAt, kJitterBuffers)
        .I16(OptionsImage::ComfortNoiseLevelAt, kComfortNoiseLevel);
    Folder().Write("KQ1.o", image.Bytes());
    Folder().Write("capture.raw", "");
    Folder().Write("asound.conf", alsa_test::FileBackedDefault(CapturePath(), PlaybackPath()));
    // ALSA_CONFIG_PATH points the started program's ALSA at this folder's asound.conf, so its
    // `default` device is the capture and playback file pair.
    SetEnvironment({"ALSA_CONFIG_PATH=" + alsa_test::ConfigPath(Folder().File("asound.conf"))});
}

// Round-trips through the file: the current bytes are read back, the caller edits them, and they
// are written again, so the constructor's audio settings survive unless the caller changes them.
void VoiceStation::ChangeOptions(const std::function<void(OptionsImage&)>& change) const {
    OptionsImage image(0);
    image.Chars(0, FileBytes("KQ1.o"));
    change(image);
    PutFile("KQ1.o", image.Bytes());
}

void VoiceStation::AppendCapture(const Bytes& pcm) const {
    std::ofstream out;
    // The buffer is dropped before open. Each write then goes straight to the file, so the whole
    // signal lands in one append instead of in chunks the running program could read half-way.
    out.rdbuf()->pubsetbuf(nullptr, 0);  // unbuffered: one write of the whole signal
    out.open(CapturePath(), std::ios::binary | std::ios::app);
    out.write(reinterpret_cast<const char*>(pcm.data()), static_cast<std::streamsize>(pcm.size()));
}

bool VoiceStation::CaptureReadToEnd() const {
    namespace fs = std::filesystem;
    std::error_code error;
    // If the capture file's size cannot be read, the answer is false, and a waiter keeps polling.
    const auto size = fs::file_size(CapturePath(), error);
    if (error) return false;
    // Scans the program's open descriptors for one that names the capture file, then reads its
    // offset from fdinfo, whose first field is "pos:". An offset at or past the file's size means
    // every appended byte was read. No matching descriptor gives false.
    const fs::path fds = "/proc/" + std::to_string(Pid()) + "/fd";
    for (const auto& entry : fs::directory_iterator(fds, error)) {
        const fs::path target = fs::read_symlink(entry.path(), error);
        if (error || !fs::equivalent(target, CapturePath(), error)) continue;
        std::ifstream info("/proc/" + std::to_string(Pid()) + "/fdinfo/" + entry.path().filename().string());
        std::string field;
        unsigned long long position = 0;
        if (info >> field >> position && field == "pos:" && position >= size) return true;
    }
    return false;
}

bool VoiceStation::WaitForPlayoutEnd(int quietMs, int boundMs) const {
    std::uintmax_t last = 0;
    auto grew = std::chrono::steady_clock::now();
    return WaitUntil([&] {
        std::error_code error;
        const std::uintmax_t size = std::filesystem::file_size(PlaybackPath(), error);
        const auto now = std::chrono::steady_clock::now();
        // A size change, or a failed read counted as size 0, restarts the quiet clock. True needs
        // a non-empty file that kept one size for quietMs; with quietMs 500, a 64000-byte file
        // must stay at 64000 for half a second.
        if (error || size != last) {
            last = error ? 0 : size;
            grew = now;
            return false;
        }
        return size > 0 && now - grew >= std::chrono::milliseconds(quietMs);
    }, boundMs);
}

Bytes VoiceStation::Played() const {
    std::ifstream in(PlaybackPath(), std::ios::binary);
    // A missing playback file yields no bytes.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool StartLinkedPair(VoiceStation& server, VoiceStation& client, int boundMs) {
    // The client starts only after the server's log shows it opened. The && chain stops at the
    // first step that fails, and each wait is bounded by boundMs.
    return server.Start() && server.WaitForLog("ITSLOG", "Opening SERVER", boundMs) && client.Start() &&
           PairLinked(server, client, boundMs);
}

Bytes Tone(int blocks, double hertz, int amplitude) {
    Bytes out;
    // Sample i is amplitude·sin(2π·hertz·i/8000). A 640-byte block is 320 samples, so at 1000 Hz
    // each block holds 40 whole cycles and starts at phase zero.
    for (int i = 0; i < blocks * kBlockBytes / 2; ++i)
        Put(out, static_cast<int>(amplitude * std::sin(2 * M_PI * hertz * i / 8000.0)));
    return out;
}

Bytes QuietNoise(int blocks, int amplitude, unsigned seed) {
    // The fixed seed makes every call with the same arguments give the same noise, uniform in
    // [-amplitude, amplitude].
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> noise(-amplitude, amplitude);
    Bytes out;
    for (int i = 0; i < blocks * kBlockBytes / 2; ++i) Put(out, noise(rng));
    return out;
}

Bytes Speech(int blocks, unsigned seed) { return gsm_reference::VoiceLikePcm(blocks, seed); }

Bytes VoxToneReference(const Bytes& signal) {
    // Under two blocks (1280 bytes), nothing follows the block that starts VOX, so the reference
    // is empty.
    if (signal.size() < 2 * static_cast<size_t>(kBlockBytes)) return {};
    const Bytes sent(signal.begin() + kBlockBytes, signal.end());
    return gsm_reference::ReferenceDecode(gsm_reference::ReferenceEncode(sent));
}

}  // namespace voice_test
