// Helpers of the wave device tests: a temporary folder with an ALSA configuration whose default
// device is file-backed, buffers of one block, and bounded waits for the returned buffers.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/audio/pcm_port.h"
#include "platform/audio/wave_in.h"
#include "platform/audio/wave_out.h"
#include "platform/audio/wave_buffer.h"
#include "platform/mm_result.h"
#include "platform/thread_queue.h"

namespace audio_test {

using Clock = std::chrono::steady_clock;
constexpr uint32_t kBlockBytes = 640;  // 40 ms of 16-bit PCM at 8000 Hz

long long MsSince(Clock::time_point start);

// Raw PCM of `blocks` blocks, block k holding the sample value first + k throughout.
std::vector<uint8_t> NumberedBlocks(int blocks, int16_t first);
// The sample value of a block that NumberedBlocks filled (or -1 when its samples differ).
int BlockValue(const uint8_t* block);

// A temporary folder whose asound.conf makes ALSA's default device file-backed: capture reads
// capture.raw, playback writes playback.raw. ALSA_CONFIG_PATH points to it while the object lives.
class AlsaFileConfig {
public:
    explicit AlsaFileConfig(const std::vector<uint8_t>& capture);
    // A configuration of its own text, each '@' standing for the folder.
    AlsaFileConfig(const std::string& configText, const std::vector<uint8_t>& capture);
    // A configuration whose default device is a sound card that does not exist.
    static AlsaFileConfig WithoutSoundCard();
    ~AlsaFileConfig();
    std::vector<uint8_t> Played() const;

private:
    std::filesystem::path dir_;
};

struct Buffers {
    explicit Buffers(int count, uint32_t bytes = kBlockBytes);
    std::vector<std::vector<uint8_t>> data;
    std::vector<platform::WaveHeader> headers;
};

// Prepares every buffer and hands it to the device (AddBuffer or Write).
template <typename Device>
void PrepareAndQueue(Device& device, Buffers& buffers, platform::MmResult (Device::*enqueue)(platform::WaveHeader&)) {
    for (platform::WaveHeader& h : buffers.headers) {
        ASSERT_EQ(device.PrepareHeader(h), platform::kMmNoError);
        ASSERT_EQ((device.*enqueue)(h), platform::kMmNoError);
    }
}

// The next returned header of a given message, waiting at most timeoutMs (a guard, not a measure).
platform::WaveHeader* NextReturned(platform::ThreadMessageQueue& queue, uint32_t message, uint32_t timeoutMs = 3000);

// The default devices for 16-bit PCM at 8000 Hz; a failure to open fails the test with its text.
std::unique_ptr<platform::WaveIn> OpenDefaultIn(platform::ThreadMessageQueue& queue);
std::unique_ptr<platform::WaveOut> OpenDefaultOut(platform::ThreadMessageQueue& queue);

// The stand-in opener of a test, put back to ALSA when the test ends.
class OpenerForTest {
public:
    explicit OpenerForTest(platform::PcmOpener opener) { platform::SetPcmOpenerForTests(std::move(opener)); }
    ~OpenerForTest() { platform::SetPcmOpenerForTests({}); }
};

// Collects the lines of the wave log while it lives.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    std::vector<std::string> Lines();
    bool Has(const std::string& part);
    int Count(const std::string& part);  // lines that hold it

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

}  // namespace audio_test
