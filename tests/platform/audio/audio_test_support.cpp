/*
 * Test helpers for the wave audio layer. AlsaFileConfig points ALSA_CONFIG_PATH at a temporary
 * configuration whose default device takes capture from a raw file and writes playback to another,
 * which Played reads back. NumberedBlocks and BlockValue mark each block with one repeated sample
 * value so that order and loss can be checked. Buffers owns the memory behind a set of wave
 * headers, NextReturned waits for a header to come back on a message queue, and LogCapture
 * collects the wave log for the lifetime of the object.
 */
#include "tests/platform/audio/audio_test_support.h"

#include <QByteArray>
#include <QtGlobal>
#include <fstream>
#include <iterator>
#include <random>

#include "platform/audio/pcm_port.h"
#include "tests/common/alsa_file_config.h"

namespace audio_test {

long long MsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Each block is kBlockBytes long and filled with the sample first + k, little-endian. For example,
// first = 5 gives bytes 05 00 repeated in block 0 and 06 00 in block 1.
std::vector<uint8_t> NumberedBlocks(int blocks, int16_t first) {
    std::vector<uint8_t> out;
    for (int k = 0; k < blocks; ++k) {
        const auto v = static_cast<uint16_t>(first + k);
        for (uint32_t i = 0; i < kBlockBytes / 2; ++i) {
            out.push_back(static_cast<uint8_t>(v & 0xFF));
            out.push_back(static_cast<uint8_t>(v >> 8));
        }
    }
    return out;
}

// Gives the block's single repeated sample, or -1 when any sample differs from the first.
int BlockValue(const uint8_t* block) {
    const int v = static_cast<int16_t>(block[0] | (block[1] << 8));
    for (uint32_t i = 0; i < kBlockBytes; i += 2)
        if (static_cast<int16_t>(block[i] | (block[i + 1] << 8)) != v) return -1;
    return v;
}

AlsaFileConfig::AlsaFileConfig(const std::vector<uint8_t>& capture)
    : AlsaFileConfig(alsa_test::FileBackedDefault("@/capture.raw", "@/playback.raw"), capture) {}

// No capture data; the default devices name a hardware card by number.
AlsaFileConfig AlsaFileConfig::WithoutSoundCard() {
    return AlsaFileConfig("pcm.!default { type hw card 7 }\nctl.!default { type hw card 7 }\n", {});
}

AlsaFileConfig::AlsaFileConfig(const std::string& configText, const std::vector<uint8_t>& capture) {
    std::random_device rd;
    // Two random numbers name the folder, so tests running at the same time do not share a
    // configuration.
    dir_ = std::filesystem::temp_directory_path() / ("wave_test_" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(dir_);
    std::string text = configText;
    // Every '@' becomes the folder, so the file names in the configuration point into it.
    for (size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, dir_.string());
    std::ofstream(dir_ / "asound.conf") << text;
    // The capture file is written even when empty, so the configured file always exists.
    std::ofstream raw(dir_ / "capture.raw", std::ios::binary);
    raw.write(reinterpret_cast<const char*>(capture.data()), static_cast<std::streamsize>(capture.size()));
    raw.close();
    const std::string path = alsa_test::ConfigPath((dir_ / "asound.conf").string());
    qputenv("ALSA_CONFIG_PATH", QByteArray(path.c_str()));
}

// Unsets the variable rather than restoring an earlier value, then removes the folder, ignoring
// errors.
AlsaFileConfig::~AlsaFileConfig() {
    qunsetenv("ALSA_CONFIG_PATH");
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

// The whole playback file as bytes; empty when nothing was written.
std::vector<uint8_t> AlsaFileConfig::Played() const {
    std::ifstream in(dir_ / "playback.raw", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Each header points into its own buffer, and user holds the buffer's index, so a returned header
// can be matched to its buffer.
Buffers::Buffers(int count, uint32_t bytes) : data(count, std::vector<uint8_t>(bytes)), headers(count) {
    for (int i = 0; i < count; ++i) {
        headers[i].data = data[i].data();
        headers[i].bufferLength = bytes;
        headers[i].user = static_cast<uintptr_t>(i);
    }
}

// Skips messages of other kinds until the wanted one arrives. A wait that fails gives null, and no
// new wait starts once timeoutMs has passed since the call.
platform::WaveHeader* NextReturned(platform::ThreadMessageQueue& queue, uint32_t message, uint32_t timeoutMs) {
    platform::ThreadMessage m;
    bool timedOut = false;
    const Clock::time_point start = Clock::now();
    do {
        if (!queue.GetFor(m, timeoutMs, timedOut)) return nullptr;
        if (m.message == message) return reinterpret_cast<platform::WaveHeader*>(m.lParam);
    } while (MsSince(start) < timeoutMs);
    return nullptr;
}

LogCapture::LogCapture() {
    // The sink appends under the mutex, so lines may arrive from any thread while a test reads
    // them.
    platform::SetWaveLogSink([this](const std::string& line) {
        std::lock_guard lock(mutex_);
        lines_.push_back(line);
    });
}

// Clears the sink before the object and its lines are gone.
LogCapture::~LogCapture() { platform::SetWaveLogSink({}); }

// A copy taken under the lock, so callers can iterate it without holding the mutex.
std::vector<std::string> LogCapture::Lines() {
    std::lock_guard lock(mutex_);
    return lines_;
}

bool LogCapture::Has(const std::string& part) { return Count(part) > 0; }

// Counts lines that contain part, not how often part occurs.
int LogCapture::Count(const std::string& part) {
    int count = 0;
    for (const std::string& line : Lines()) count += line.find(part) != std::string::npos;
    return count;
}

// A failure to open is recorded with the error text and gives back a null pointer, while the test
// goes on.
std::unique_ptr<platform::WaveIn> OpenDefaultIn(platform::ThreadMessageQueue& queue) {
    std::unique_ptr<platform::WaveIn> in;
    std::string error;
    EXPECT_EQ(platform::OpenWaveIn(in, 0, platform::PcmFormat8k16Mono(), queue, &error), platform::kMmNoError)
        << error;
    return in;
}

std::unique_ptr<platform::WaveOut> OpenDefaultOut(platform::ThreadMessageQueue& queue) {
    std::unique_ptr<platform::WaveOut> out;
    std::string error;
    EXPECT_EQ(platform::OpenWaveOut(out, 0, platform::PcmFormat8k16Mono(), queue, &error), platform::kMmNoError)
        << error;
    return out;
}

}  // namespace audio_test
