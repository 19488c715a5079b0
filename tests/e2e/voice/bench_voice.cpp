// Latency, processor time and memory of a pair carrying voice: a server and a client station, each
// a copy of the program in its own folder whose sound card is a file-backed ALSA `default`, linked
// on free ports of 127.0.0.1. A benchmark to run by hand (scripts/bench_voice.sh), not a test: its
// figures depend on the machine.
//
// Mouth-to-ear latency: a 2 s tone burst and 10 s of speech-like sound go into the client's capture
// input. Both devices are paced to real time, so a capture read and a playback write each happen
// at a known place of their block's 40 ms; the times come from the file positions of the two
// stations' open sound files (/proc/<pid>/fdinfo), polled every millisecond:
// - the capture device reads block k of the signal at the start of its 40 ms, so the burst's first
//   sample was at the input at min(read time of block k - k x 40 ms);
// - the server's device starts with two blocks at once and takes one more each 40 ms, so its
//   reception began at min(write time of block m - (m - 1) x 40 ms). The file-backed playback
//   passes audio on one sound-system buffer late; that lag is measured at the end as the bytes the
//   close still adds to the file.
//
// Keying delay: a second pair wired to its radios through the fake port library (receive control
// by the status port, keying by the PTT line). The client's radio receives a few times; the fake
// libraries stamp each call with the machine's monotonic clock, so the delays run from the
// client's first status read over the threshold to the server's Out32(888, 1), and from its first
// read back under it to Out32(888, 0), which comes once the server's queue has drained.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/radio/radio_station.h"
#include "tests/e2e/voice/voice_station.h"

namespace {

using Clock = std::chrono::steady_clock;
using voice_test::kBlockBytes;
using voice_test::VoiceStation;
constexpr int kBoundMs = 30000;
constexpr double kBlockMs = 40.0;

// The file position of the descriptor through which a process has a file open.
class OpenFilePosition {
public:
    OpenFilePosition(int pid, const std::string& file) {
        const std::filesystem::path wanted = std::filesystem::weakly_canonical(file);
        const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(fds, ec)) {
            std::error_code linkError;
            if (std::filesystem::read_symlink(entry.path(), linkError) == wanted)
                info_ = "/proc/" + std::to_string(pid) + "/fdinfo/" + entry.path().filename().string();
        }
    }
    bool Found() const { return !info_.empty(); }
    long Position() const {
        std::ifstream in(info_);
        for (std::string line; std::getline(in, line);)
            if (line.rfind("pos:", 0) == 0) return std::stol(line.substr(4));
        return -1;
    }

private:
    std::string info_;
};

struct Change {
    double ms;  // since the watch began
    long position;
};

// Notes every change of the two positions, polling each millisecond.
class PositionWatch {
public:
    PositionWatch(const OpenFilePosition& mouth, const OpenFilePosition& ear) : mouth_(mouth), ear_(ear) {
        thread_ = std::thread([this] { Run(); });
    }
    ~PositionWatch() { Stop(); }
    void Stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    std::vector<Change> Mouth() const {
        std::lock_guard lock(mutex_);
        return mouthChanges_;
    }
    std::vector<Change> Ear() const {
        std::lock_guard lock(mutex_);
        return earChanges_;
    }
    double MsSinceLastEarChange() const {
        std::lock_guard lock(mutex_);
        return earChanges_.empty() ? 0 : Ms() - earChanges_.back().ms;
    }

private:
    double Ms() const { return std::chrono::duration<double, std::milli>(Clock::now() - start_).count(); }
    void Run() {
        long mouth = mouth_.Position();
        long ear = ear_.Position();
        while (!stop_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            const long m = mouth_.Position();
            const long e = ear_.Position();
            const double now = Ms();
            std::lock_guard lock(mutex_);
            if (m != mouth && m >= 0) mouthChanges_.push_back({now, mouth = m});
            if (e != ear && e >= 0) earChanges_.push_back({now, ear = e});
        }
    }

    const OpenFilePosition& mouth_;
    const OpenFilePosition& ear_;
    const Clock::time_point start_ = Clock::now();
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::vector<Change> mouthChanges_;
    std::vector<Change> earChanges_;
    std::thread thread_;
};

// When the burst's first sample was at the capture input: read k (counted from 0) ends at byte
// 640 (k + 1) of the signal, or short of it when the first read came while the signal was written.
double BurstAtInputMs(const std::vector<Change>& reads, int blocks) {
    double best = 1e18;
    for (const Change& c : reads) {
        const long k = (c.position + kBlockBytes - 1) / kBlockBytes - 1;
        if (k < blocks) best = std::min(best, c.ms - kBlockMs * static_cast<double>(k));
    }
    return best;
}

// When the server's device began the reception: after the write that brought the total to m + 1
// blocks (m >= 2), block m was the last one written, at the start + (m - 1) x 40 ms.
double ReceptionStartMs(const std::vector<Change>& writes, long lagBytes, int blocks) {
    double best = 1e18;
    for (const Change& c : writes) {
        const long m = (c.position + lagBytes) / kBlockBytes - 1;
        if (m >= 2 && m < blocks) best = std::min(best, c.ms - kBlockMs * static_cast<double>(m - 1));
    }
    return best;
}

double CpuPercent(double cpuSeconds, double wallSeconds) { return 100.0 * cpuSeconds / wallSeconds; }

struct Spread {
    double min = 0, median = 0, max = 0;
};

Spread SpreadOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return {values.front(), values[values.size() / 2], values.back()};
}

// The keying delays of `transmissions` transmissions from the client's radio to the server's.
bool PrintKeyingDelay(int transmissions) {
    const PairSettings pair = FreePairSettings();
    RadioStation server(pair.server);
    RadioStation client(pair.client);
    if (!voice_test::StartLinkedPair(server, client, kBoundMs)) {
        std::fprintf(stderr, "the radio pair did not link\n");
        return false;
    }
    std::this_thread::sleep_for(std::chrono::seconds(3));
    std::vector<double> keying, release;
    for (int i = 0; i < transmissions; ++i) {
        const int64_t since = LatestCallNs(client);
        client.AppendCapture(voice_test::Speech(25, 20 + static_cast<unsigned>(i)));
        client.SetStatus(kStatusThreshold + 1);
        if (!WaitUntil([&] { return server.LastDataWrite() == 1; }, kBoundMs)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
        client.SetStatus(0);
        if (!WaitUntil([&] { return server.LastDataWrite() == 0; }, kBoundMs)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const auto times = FindKeyingTimes(client, server, since);
        if (!times) break;
        keying.push_back(static_cast<double>(times->keyed - times->began) / 1e6);
        release.push_back(static_cast<double>(times->released - times->stopped) / 1e6);
    }
    const bool stopped = client.Terminate(20000) && server.Terminate(20000);
    if (static_cast<int>(keying.size()) != transmissions) {
        std::fprintf(stderr, "the server's radio was not keyed and released %d times\n", transmissions);
        return false;
    }
    const Spread k = SpreadOf(keying);
    const Spread r = SpreadOf(release);
    std::printf("keying delay over %d transmissions (client's status read over the threshold to the server's\n"
                "  Out32(888, 1)): min %.1f, median %.1f, max %.1f ms\n",
                transmissions, k.min, k.median, k.max);
    std::printf("release delay (client's status read back under the threshold to the server's Out32(888, 0),\n"
                "  the server's queue drained first): min %.1f, median %.1f, max %.1f ms\n",
                r.min, r.median, r.max);
    return stopped;
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    if (seconds <= 0) {
        std::fprintf(stderr, "usage: %s [seconds of streaming both ways]\n", argv[0]);
        return 2;
    }
    const PairSettings pair = FreePairSettings();
    VoiceStation server(pair.server);
    VoiceStation client(pair.client);
    if (!voice_test::StartLinkedPair(server, client, kBoundMs)) {
        std::fprintf(stderr, "the pair did not link\n--- server log:\n%s\n--- client log:\n%s\n",
                     server.Log("ITSLOG").c_str(), client.Log("ITCLOG").c_str());
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::seconds(3));  // past the waits of the start and the link-up
    const long serverRssStart = server.RssKb();
    const long clientRssStart = client.RssKb();

    // Mouth to ear: the burst and the speech into the client's capture, out of the server's playback.
    const OpenFilePosition mouth(client.Pid(), client.CapturePath());
    const OpenFilePosition ear(server.Pid(), server.PlaybackPath());
    if (!mouth.Found() || !ear.Found()) {
        std::fprintf(stderr, "the stations' sound files are not open\n");
        return 1;
    }
    constexpr int kToneBlocks = 50;
    constexpr int kSpeechBlocks = 250;
    PositionWatch watch(mouth, ear);
    voice_test::Bytes signal = voice_test::Tone(kToneBlocks);
    const voice_test::Bytes speech = voice_test::Speech(kSpeechBlocks, 7);
    signal.insert(signal.end(), speech.begin(), speech.end());
    client.AppendCapture(signal);
    const bool heard = WaitUntil([&] { return !watch.Ear().empty() && watch.MsSinceLastEarChange() > 2500; }, 60000);
    watch.Stop();
    if (!heard) {
        std::fprintf(stderr, "the server played nothing of the burst\n");
        return 1;
    }

    // Both ways at once: speech into both captures, processor time over `seconds` of streaming.
    const voice_test::Bytes longSpeech = voice_test::Speech(seconds * 25 + 100, 9);
    client.AppendCapture(longSpeech);
    server.AppendCapture(longSpeech);
    std::this_thread::sleep_for(std::chrono::seconds(2));  // VOX has started on both sides
    const long serverRssStreaming = server.RssKb();
    const long clientRssStreaming = client.RssKb();
    const double server0 = server.CpuSeconds();
    const double client0 = client.CpuSeconds();
    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    const double serverPercent = CpuPercent(server.CpuSeconds() - server0, wall);
    const double clientPercent = CpuPercent(client.CpuSeconds() - client0, wall);
    const long serverRssEnd = server.RssKb();
    const long clientRssEnd = client.RssKb();

    // The lag of the file-backed playback: what the close still passes on once all has played.
    long before = ear.Position();
    WaitUntil([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        const long now = ear.Position();
        const bool still = now == before;
        before = now;
        return still;
    }, 30000);
    const bool stopped = client.Terminate(20000) && server.Terminate(20000);
    const long lagBytes = static_cast<long>(server.Played().size()) - before;

    const double burstIn = BurstAtInputMs(watch.Mouth(), kToneBlocks + kSpeechBlocks);
    const double heardOut = ReceptionStartMs(watch.Ear(), lagBytes, kToneBlocks + kSpeechBlocks);
    const double floorMs = (voice_test::kJitterBuffers + 1) * kBlockMs + 2 * kBlockMs;
    std::printf("mouth-to-ear latency: %.1f ms (first sample of the burst at the client's capture input to the\n"
                "  burst's first sample at the server's playback output); floor %.0f ms\n"
                "  ((JitterBuffers %d + 1) x 40 ms + two 40 ms output buffers)\n",
                heardOut - burstIn, floorMs, voice_test::kJitterBuffers);
    std::printf("  VOX keys on the burst's first block, which is not sent: the first block heard is the\n"
                "  second, %.1f ms after its own capture; playback lag of the file device %ld bytes\n",
                heardOut - burstIn - kBlockMs, lagBytes);
    std::printf("streaming both ways over %.1f s: server %.2f %%, client %.2f %% of one core\n", wall,
                serverPercent, clientPercent);
    std::printf("resident memory (KiB): server %ld at start, %ld streaming, %ld after %d s; "
                "client %ld, %ld, %ld\n",
                serverRssStart, serverRssStreaming, serverRssEnd, seconds, clientRssStart, clientRssStreaming,
                clientRssEnd);
    if (!stopped) std::printf("a station did not end on SIGTERM\n");
    const bool keyingMeasured = PrintKeyingDelay(5);
    return stopped && keyingMeasured ? 0 : 1;
}
