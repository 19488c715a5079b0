// Latency, processor time and memory of a pair carrying voice: a server and a client station, each
// a copy of the program in its own folder whose sound card is a file-backed ALSA `default`, linked
// on free ports of 127.0.0.1. The processor time of both streaming is a ratio to a floor program
// run beside them, whose threads wake as often as the design's do and do no work. A benchmark to run by hand (scripts/bench_voice.sh), not a test: its
// figures depend on the machine.
//
// Mouth-to-ear latency: a 2 s tone burst and 10 s of speech-like sound go into the client's capture
// input. Both devices are paced to real time, so a capture read and a playback write each happen
// at a known place of their block's 40 ms; the times come from the file positions of the two
// stations' open sound files (/proc/<pid>/fdinfo), polled every millisecond:
// - the capture device reads block k of the signal at the start of its 40 ms, so the burst's first
//   sample was at the input at min(read time of block k - k x 40 ms);
// - the server's device starts with the JitterBuffers + 1 blocks queued at once and takes one
//   more each 40 ms, so its reception began at min(write time of block m - (m - 4) x 40 ms). The
//   file-backed playback passes audio on one sound-system buffer late; that lag is measured at the
//   end as the bytes the close still adds to the file.
//
// Keying delay: a second pair wired to its radios through the fake port library (receive control
// by the status port, keying by the PTT line). The client's radio receives a few times; the fake
// libraries stamp each call with the machine's monotonic clock, so the delays run from the
// client's first status read over the threshold to the server's Out32(888, 1), and from its first
// read back under it to Out32(888, 0), which comes once the server's queue has drained. A third
// pair shows the client's window on a private X server, where its REMOTE PTT is held with the
// mouse: from the press to the server's Out32(888, 1), and from the server's last playback write
// (its queue has drained) to Out32(888, 0). Both beside the loopback round trip of a datagram.
//
// Hand-over: the client stores a transmission longer than its store-and-forward buffer holds while
// the server is down; the server comes back, and a relay between the UDP sockets stamps the link-up
// (the server's first datagram to the client) and each stored record that reaches the server.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/udp.h"
#include "tests/e2e/net/udp_relay.h"
#include "tests/e2e/process_counters.h"
#include "tests/e2e/radio/windowed_pair.h"
#include "tests/e2e/station_window.h"
#include "tests/e2e/voice/voice_station.h"
#include "tests/e2e/x_display.h"

namespace {

using Clock = std::chrono::steady_clock;
using voice_test::kBlockBytes;
using voice_test::VoiceStation;
constexpr int kBoundMs = 30000;
constexpr double kBlockMs = 40.0;
// Blocks the server's device is given together when a reception starts: JitterBuffers + 1.
constexpr long kBlocksAtStart = voice_test::kJitterBuffers + 1;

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
    // The moment the watch began, on the clock of the port library's stamps.
    int64_t StartNs() const {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(start_.time_since_epoch()).count();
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
// blocks (m >= 4), block m was the last one written, at the start + (m - 4) x 40 ms: the first
// five went together.
double ReceptionStartMs(const std::vector<Change>& writes, long lagBytes, int blocks) {
    double best = 1e18;
    for (const Change& c : writes) {
        const long m = (c.position + lagBytes) / kBlockBytes - 1;
        if (m >= kBlocksAtStart - 1 && m < blocks)
            best = std::min(best, c.ms - kBlockMs * static_cast<double>(m - (kBlocksAtStart - 1)));
    }
    return best;
}

struct Spread {
    double min = 0, median = 0, max = 0;
};

Spread SpreadOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return {values.front(), values[values.size() / 2], values.back()};
}

void PrintSpread(const char* caption, const std::vector<double>& values) {
    const Spread spread = SpreadOf(values);
    std::printf("%s: min %.2f, median %.2f, max %.2f ms\n", caption, spread.min, spread.median, spread.max);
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
    std::printf("keying delay over %d transmissions\n", transmissions);
    PrintSpread("  client's status read over the threshold to the server's Out32(888, 1)", keying);
    PrintSpread("  release: client's status read back under the threshold to the server's Out32(888, 0),\n"
                "  the server's queue drained first",
                release);
    return stopped;
}

double NsToMs(int64_t ns) { return static_cast<double>(ns) / 1e6; }

// The median round trip of a small datagram between two sockets of 127.0.0.1, one of them echoing
// on a thread of its own; 0 when the sockets cannot be had.
double LoopbackRoundTripMs(int rounds) {
    namespace udp = platform::udp;
    int near = 0;
    int far = 0;
    udp::Endpoint farEnd;
    if (udp::Create(near) != 0 || udp::Create(far) != 0 || udp::Bind(near, {UdpRelay::LoopbackAddress, 0}) != 0 ||
        udp::Bind(far, {UdpRelay::LoopbackAddress, 0}) != 0 || udp::LocalEndpoint(far, farEnd) != 0)
        return 0;
    udp::WakeEvent wake;
    std::atomic<bool> stop{false};
    std::thread echo([&] {
        uint8_t byte[64];
        udp::Endpoint from;
        while (!stop)
            if (udp::WaitReadable(far, wake, 1000) == udp::WaitResult::Readable && udp::ReceiveFrom(far, byte, 64, from) >= 0)
                udp::SendTo(far, byte, 1, from);
    });
    std::vector<double> trips;
    for (int i = 0; i < rounds; ++i) {
        const uint8_t ping = 6;
        uint8_t answer[64];
        udp::Endpoint from;
        const auto sent = Clock::now();
        udp::SendTo(near, &ping, 1, farEnd);
        if (udp::WaitReadable(near, wake, 1000) != udp::WaitResult::Readable || udp::ReceiveFrom(near, answer, 64, from) < 0)
            continue;
        trips.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
    }
    stop = true;
    wake.Signal();
    echo.join();
    udp::Close(near);
    udp::Close(far);
    return trips.empty() ? 0 : SpreadOf(trips).median;
}

// The REMOTE PTT of the client's window held `presses` times, each while the client speaks.
bool PrintRemotePttDelay(int presses, double roundTripMs) {
    XDisplay display;
    if (!display.Start(kBoundMs)) {
        std::fprintf(stderr, "no private X server\n");
        return false;
    }
    const PairSettings pair = FreePairSettings();
    RadioStation server(pair.server);
    VoiceStation client(pair.client, voice_test::kRxManual);
    client.ShowOn(display.Name());
    StationWindow window(display);
    if (!voice_test::StartLinkedPair(server, client, kBoundMs) || !window.Find(kBoundMs)) {
        std::fprintf(stderr, "the windowed pair did not link\n");
        return false;
    }
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const OpenFilePosition mouth(client.Pid(), client.CapturePath());
    const OpenFilePosition ear(server.Pid(), server.PlaybackPath());
    std::vector<double> keying, release;
    for (int i = 0; i < presses; ++i) {
        client.AppendCapture(voice_test::Speech(75, 40 + static_cast<unsigned>(i)));
        int64_t pressed = 0;
        // The first press may come before the link-up has enabled the button: pressed again.
        for (int tries = 0; tries < 10 && pressed == 0; ++tries) {
            const int64_t at = windowed_pair::MonotonicNs();
            window.Press(Control::RemotePtt);
            if (WaitUntil([&] { return windowed_pair::FirstDataWrite(server, 1, at) != 0; }, 3000))
                pressed = at;
            else
                window.Release();
        }
        if (pressed == 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        PositionWatch watch(mouth, ear);
        const int64_t up = windowed_pair::MonotonicNs();
        window.Release();
        if (!WaitUntil([&] { return windowed_pair::FirstDataWrite(server, 0, up) != 0; }, kBoundMs)) break;
        watch.Stop();
        const int64_t unkeyed = windowed_pair::FirstDataWrite(server, 0, up);
        int64_t drained = 0;
        for (const Change& c : watch.Ear()) {
            const int64_t at = watch.StartNs() + static_cast<int64_t>(c.ms * 1e6);
            if (at <= unkeyed) drained = at;
        }
        if (drained == 0) break;
        keying.push_back(NsToMs(windowed_pair::FirstDataWrite(server, 1, pressed) - pressed));
        release.push_back(NsToMs(unkeyed - drained));
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    }
    const bool stopped = client.Terminate(20000) && server.Terminate(20000);
    if (static_cast<int>(keying.size()) != presses) {
        std::fprintf(stderr, "the REMOTE PTT did not key and release the server's radio %d times\n", presses);
        return false;
    }
    std::printf("REMOTE PTT over %d presses; loopback round trip of a datagram %.3f ms\n", presses, roundTripMs);
    PrintSpread("  XTest press on the client's window to the server's Out32(888, 1)", keying);
    PrintSpread("  release: the server's last playback write (its queue drained) to Out32(888, 0)", release);
    return stopped;
}

// A full store-and-forward buffer handed over at a link-up, against its playing time.
bool PrintHandOver() {
    constexpr int kRecordBlocks = 1600;  // 64 s of tone: more than the 100000-byte buffer holds
    PairSettings pair = FreePairSettings();
    std::mutex mutex;
    std::atomic<bool> restarted{false};
    Clock::time_point linkUp{};
    std::vector<Clock::time_point> stored;
    UdpRelay relay(pair.server.port2, [&](RelayDirection direction, const uint8_t* data, int size) {
        if (!restarted) return true;
        const auto now = Clock::now();
        std::lock_guard lock(mutex);
        if (direction == RelayDirection::ToClient && linkUp == Clock::time_point{}) linkUp = now;
        // The audio records: a sound block with its code (1, or 4 for the last), or a silence (2).
        const bool sound = size == 66 && (data[0] == 1 || data[0] == 4);
        if (direction == RelayDirection::ToServer && (sound || (size == 1 && data[0] == 2))) stored.push_back(now);
        return true;
    });
    pair.client.serverPort2 = relay.Port();
    auto server = std::make_unique<VoiceStation>(pair.server);
    VoiceStation client(pair.client);
    client.ChangeOptions([](OptionsImage& o) { o.U8(OptionsImage::RecBufferEnabledAt, 1); });
    if (!voice_test::StartLinkedPair(*server, client, kBoundMs) ||
        !client.WaitForLog("ITSLOG", "UdpReadThread2: SendUDPInRecBuffer =0", kBoundMs) || !server->Terminate(20000)) {
        std::fprintf(stderr, "the store-and-forward pair did not link\n");
        return false;
    }
    client.AppendCapture(voice_test::Tone(kRecordBlocks));
    std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(kRecordBlocks * kBlockMs) + 6000));
    server = std::make_unique<VoiceStation>(pair.server);
    restarted = true;
    const auto quiet = [&] {
        std::lock_guard lock(mutex);
        return !stored.empty() && Clock::now() - stored.back() > std::chrono::seconds(3);
    };
    const bool handedOver = server->Start() && WaitUntil(quiet, 180000);
    const bool stopped = client.Terminate(20000) && server->Terminate(20000);
    std::lock_guard lock(mutex);
    if (!handedOver || linkUp == Clock::time_point{}) {
        std::fprintf(stderr, "nothing was handed over\n");
        return false;
    }
    const double took = std::chrono::duration<double, std::milli>(stored.back() - linkUp).count();
    const double playing = static_cast<double>(stored.size()) * kBlockMs;
    std::printf("hand-over of a full buffer: %zu records in %.0f ms from the link-up to the last one at the\n"
                "  server, against %.0f ms of playing time (%.2f of it)\n",
                stored.size(), took, playing, took / playing);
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
    // The floor: the capture, receive and playout threads at 25 a second, the status tick at 10.
    const bool measured = PrintCpuAgainstFloor(
        "streaming both ways", {25, 25, 25, 10}, seconds, {{"server", server.Pid()}, {"client", client.Pid()}},
        {"GUI", "playout", "output device", "capture", "input device", "UDP receive 1", "UDP receive 2"});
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
    // The measuring point is the first sample the device takes, so the output buffers are not in it:
    // the first block heard waits for the jitter queue's blocks and itself, and VOX keys on the
    // burst's first block, which is not sent.
    const double floorMs = (voice_test::kJitterBuffers + 1) * kBlockMs + kBlockMs;
    const double latencyMs = heardOut - burstIn;
    std::printf("mouth-to-ear latency: %.1f ms (first sample of the burst at the client's capture input to the\n"
                "  burst's first sample at the server's playback output); floor %.0f ms, %.1f ms over it\n"
                "  ((JitterBuffers %d + 1) x 40 ms for the first block heard, plus the 40 ms block that\n"
                "  starts VOX and is not sent)\n",
                latencyMs, floorMs, latencyMs - floorMs, voice_test::kJitterBuffers);
    std::printf("  the first block heard is the burst's second, %.1f ms after its own capture; playback lag\n"
                "  of the file device %ld bytes\n",
                latencyMs - kBlockMs, lagBytes);
    std::printf("resident memory (KiB): server %ld at start, %ld streaming, %ld after %d s; "
                "client %ld, %ld, %ld\n",
                serverRssStart, serverRssStreaming, serverRssEnd, seconds, clientRssStart, clientRssStreaming,
                clientRssEnd);
    if (!stopped) std::printf("a station did not end on SIGTERM\n");
    if (!measured) return 1;
    const bool keyingMeasured = PrintKeyingDelay(5);
    const bool pttMeasured = PrintRemotePttDelay(5, LoopbackRoundTripMs(200));
    const bool handOverMeasured = PrintHandOver();
    return stopped && keyingMeasured && pttMeasured && handOverMeasured ? 0 : 1;
}
