// A pair streaming a steady tone one way for a while over sound systems that run on their own
// clock, through real ALSA: the tests' plugin card (the server's card at a clock factor against
// the client's) or a private sound server with null sinks. A benchmark to run by hand
// (scripts/bench_voice.sh clock|pulse), not a test: its figures depend on the machine.
//
// Printed: the blocks of the tone lost on the way and the longest gap in what the server played,
// the underruns the server counted (its log, storms included) and those its card saw, the delay
// from the client's capture to the server's card at the start and at the end with its change per
// hour (plugin card only: the card's own clock tells where each stands), and each station's
// processor time against the floor program.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <memory>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include "tests/common/clock_card_config.h"
#include "tests/common/private_pulse.h"
#include "tests/e2e/process_counters.h"
#include "tests/e2e/station_folder.h"
#include "tests/e2e/voice/voice_station.h"

extern char** environ;

namespace {

using voice_test::Bytes;
using voice_test::VoiceStation;
constexpr int kBoundMs = 30000;
constexpr long kBlockFrames = 320;

std::vector<int16_t> Samples(const std::string& bytes) {
    std::vector<int16_t> out(bytes.size() / 2);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) | (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
    return out;
}

struct Heard {
    long first = -1;          // the tone's first loud frame
    long toneFrames = 0;      // loud frames and the short quiet runs inside the tone
    long longestGap = 0;      // frames of the longest quiet run inside the tone
};

// The tone in what was played: from its first to its last loud sample, and its longest dropout.
Heard FindTone(const std::vector<int16_t>& s) {
    Heard h;
    long first = -1, last = -1;
    for (size_t i = 0; i < s.size(); ++i)
        if (std::abs(s[i]) > 3000) {
            if (first < 0) first = static_cast<long>(i);
            last = static_cast<long>(i);
        }
    if (first < 0) return h;
    h.first = first;
    long run = 0, quiet = 0;
    for (long i = first; i <= last; ++i) {
        run = std::abs(s[static_cast<size_t>(i)]) < 1000 ? run + 1 : 0;
        h.longestGap = std::max(h.longestGap, run);
        // A run longer than a few samples is a gap, not a zero crossing.
        if (run == 8) quiet += 8;
        else if (run > 8) ++quiet;
    }
    h.toneFrames = last - first + 1 - quiet;
    return h;
}

// Underruns the station logged: one per line, and the counts of the storms.
long LoggedUnderruns(const std::string& log) {
    long count = 0;
    const std::string mark = "playback underrun";
    for (size_t at = log.find(mark); at != std::string::npos; at = log.find(mark, at + 1)) {
        const size_t end = log.find('\n', at);
        const std::string line = log.substr(at, end == std::string::npos ? std::string::npos : end - at);
        const size_t repeated = line.find("repeated ");
        count += repeated == std::string::npos ? 1 : std::atol(line.c_str() + repeated + 9);
    }
    return count;
}

// Microseconds of the first event line of `direction` with `what` in an event file of the card.
long long EventUs(const std::string& events, const std::string& direction, const std::string& what) {
    const size_t at = events.find(" " + direction + " " + what);
    if (at == std::string::npos) return -1;
    const size_t begin = events.rfind('\n', at);
    return std::atoll(events.c_str() + (begin == std::string::npos ? 0 : begin + 1));
}

// Milliseconds the playback of a card's event file stood dry before `untilUs`: from the moment its
// clock had played all it had been given (its frames since the start before, at its factor) to its
// next start.
double DryMs(const std::string& events, double factor, long long untilUs) {
    double dry = 0;
    long long startUs = -1, framesAtStart = 0, dryFromUs = -1;
    std::istringstream lines(events);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream in(line);
        long long us = 0;
        std::string direction, what;
        in >> us >> direction >> what;
        if (direction != "playback" || us > untilUs) continue;
        if (what == "start") {
            if (dryFromUs >= 0) dry += static_cast<double>(us - dryFromUs) / 1000.0;
            startUs = us;
            dryFromUs = -1;
        } else if (what == "xrun" && startUs >= 0) {
            long long count = 0, total = 0;
            std::string after;
            in >> count >> after >> total;
            dryFromUs = startUs + static_cast<long long>(static_cast<double>(total - framesAtStart) * 125.0 / factor);
            framesAtStart = total;
            startUs = -1;
        }
    }
    return dry;
}

long long NowUs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

long FileFrames(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    return in ? static_cast<long>(in.tellg()) / 2 : 0;
}

// The client's audio captured at `captureStartUs` against what the server's card had been given:
// how long ago the newest frame on the card was captured. The server's card plays `factor` times
// as many frames as the client's captures in the same time, and the playout puts in or takes out
// blocks to match, so its frames count at that factor.
double DelayMs(long long captureStartUs, long cardFrames, long long nowUs, double factor) {
    return static_cast<double>(nowUs - captureStartUs) / 1000.0 - static_cast<double>(cardFrames) / 8.0 / factor;
}

const std::vector<std::string> kThreads = {"GUI",           "playout",       "output device", "capture",
                                           "input device",  "UDP receive 1", "UDP receive 2"};

void PrintCpu(const VoiceStation& server, const VoiceStation& client, int seconds) {
    PrintCpuAgainstFloor("streaming one way", {25, 25, 25, 10}, seconds,
                         {{"server", server.Pid()}, {"client", client.Pid()}}, kThreads);
}

void PrintHeard(const Heard& heard, long sentFrames, long logged, long cardXruns) {
    std::printf("blocks lost: %.1f of %ld sent\n", static_cast<double>(sentFrames - heard.toneFrames) / kBlockFrames,
                sentFrames / kBlockFrames);
    std::printf("longest gap: %.1f ms\n", static_cast<double>(heard.longestGap) / 8.0);
    std::printf("underruns counted by the server: %ld", logged);
    if (cardXruns >= 0) std::printf(", seen by its card: %ld", cardXruns);
    std::printf("\n");
}

// A linked pair on the plugin card, the client capturing a steady tone, the server's card at
// `factor` of the client's.
struct ClockPair {
    PairSettings settings = FreePairSettings();
    VoiceStation server{settings.server};
    VoiceStation client{settings.client};
    std::string serverDir = server.CapturePath().substr(0, server.CapturePath().rfind('/') + 1);
    std::string clientDir = client.CapturePath().substr(0, client.CapturePath().rfind('/') + 1);

    ClockPair(double factor, int seconds) {
        const long toneBlocks = (seconds + 20) * 25L;
        const Bytes tone = voice_test::Tone(static_cast<int>(toneBlocks));
        client.PutFile("tone.raw", std::string(tone.begin(), tone.end()));
        Configure(server, serverDir, factor, false);
        Configure(client, clientDir, 1.0, true);
    }
    static void Configure(const VoiceStation& station, const std::string& dir, double f, bool withTone) {
        alsa_test::ClockCardSettings s;
        s.factor = f;
        s.events = dir + "events.txt";
        s.playbackFile = dir + "played.raw";
        if (withTone) s.captureFile = dir + "tone.raw";
        station.PutFile("asound.conf", alsa_test::ClockCardDefault(CLOCK_CARD_PLUGIN_PATH, s));
    }
    long long CaptureStartUs() const { return EventUs(client.FileBytes("events.txt"), "capture", "start"); }
    long CardFrames() const { return FileFrames(serverDir + "played.raw"); }
};

// With BENCH_BASE_PROGRAM (a build of an earlier version of the program), a second pair of it runs
// beside the first on the same cards, and both pairs' processor time is measured in one window.
int RunClock(double factor, int seconds) {
    const char* baseProgram = std::getenv("BENCH_BASE_PROGRAM");
    ClockPair pair(factor, seconds);
    std::unique_ptr<ClockPair> base;
    if (baseProgram != nullptr && *baseProgram != '\0') {
        UseStationProgram(baseProgram);
        base = std::make_unique<ClockPair>(factor, seconds);
        UseStationProgram("");
    }
    if (!voice_test::StartLinkedPair(pair.server, pair.client, kBoundMs) ||
        (base && !voice_test::StartLinkedPair(base->server, base->client, kBoundMs))) {
        std::fprintf(stderr, "the pair did not link\n");
        return 1;
    }
    std::printf("plugin card: the server's card at %.4f of the client's; %d s of a steady tone, load %.2f\n", factor,
                seconds, LoadAverage1());
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const long long captureStartUs = pair.CaptureStartUs();
    const long long startUs = NowUs();
    const double startDelay = DelayMs(captureStartUs, pair.CardFrames(), startUs, factor) -
                              DryMs(pair.server.FileBytes("events.txt"), factor, startUs);
    std::vector<StationPid> stations = {{"server", pair.server.Pid()}, {"client", pair.client.Pid()}};
    if (base) {
        stations.push_back({"base server", base->server.Pid()});
        stations.push_back({"base client", base->client.Pid()});
    }
    // With BENCH_STALL_MS, the receiving station is stopped that long 10 s into the window, as a
    // station held up by its machine: the delay at the end shows whether the hold took it back.
    const char* stallText = std::getenv("BENCH_STALL_MS");
    const int stallMs = stallText != nullptr ? std::atoi(stallText) : 0;
    std::thread stall;
    if (stallMs > 0) {
        std::printf("the server is stopped for %d ms 10 s into the window\n", stallMs);
        stall = std::thread([pid = pair.server.Pid(), stallMs] {
            std::this_thread::sleep_for(std::chrono::seconds(10));
            kill(pid, SIGSTOP);
            std::this_thread::sleep_for(std::chrono::milliseconds(stallMs));
            kill(pid, SIGCONT);
        });
    }
    std::vector<double> percents;
    PrintCpuAgainstFloor(base ? "streaming one way, this build and the base beside it" : "streaming one way",
                         {25, 25, 25, 10}, seconds, stations, kThreads, &percents);
    if (base && percents.size() == 4 && percents[2] > 0 && percents[3] > 0)
        std::printf("against the base (%s): server %.3f x, client %.3f x\n", baseProgram, percents[0] / percents[2],
                    percents[1] / percents[3]);
    if (stall.joinable()) stall.join();
    const long long endUs = NowUs();
    const long cardFramesAtEnd = pair.CardFrames();
    // A card that stood dry played nothing meanwhile: that time is no delay of the audio.
    const double endDelay = DelayMs(captureStartUs, cardFramesAtEnd, endUs, factor) -
                            DryMs(pair.server.FileBytes("events.txt"), factor, endUs);
    const double spanS = seconds;
    pair.server.Terminate(20000);
    pair.client.Terminate(20000);
    if (base) {
        base->server.Terminate(20000);
        base->client.Terminate(20000);
    }
    // What the card had been given by the end of the window: the tone from its first frame on,
    // each frame lost on the way is missing from it or replaced by silence.
    std::vector<int16_t> played = Samples(pair.server.FileBytes("played.raw"));
    played.resize(std::min<size_t>(played.size(), static_cast<size_t>(cardFramesAtEnd)));
    const Heard heard = FindTone(played);
    const long sentFrames = heard.first < 0 ? 0 : cardFramesAtEnd - heard.first;
    PrintHeard(heard, sentFrames, LoggedUnderruns(pair.server.Log("ITSLOG") + pair.server.Output()),
               alsa_test::ClockCardXruns(pair.server.FileBytes("events.txt"), "playback"));
    std::printf("delay from the client's capture to the server's card: %.0f ms at the start, %.0f ms at the end, "
                "%+.0f ms an hour\n",
                startDelay, endDelay, (endDelay - startDelay) / spanS * 3600.0);
    // What the server's playout did to hold the delay.
    const std::string serverLog = pair.server.Log("ITSLOG");
    for (size_t at = serverLog.find("Playout: "); at != std::string::npos; at = serverLog.find("Playout: ", at + 1))
        std::printf("server: %s\n", serverLog.substr(at, serverLog.find('\n', at) - at).c_str());
    if (base)
        std::printf("base: underruns counted by the server: %ld, seen by its card: %d\n",
                    LoggedUnderruns(base->server.Log("ITSLOG") + base->server.Output()),
                    alsa_test::ClockCardXruns(base->server.FileBytes("events.txt"), "playback"));
    return 0;
}

// Starts a program with the bench's environment (PULSE_SERVER included); its pid, 0 when it failed.
int StartProcess(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return 0;
    return pid;
}

void StopProcess(int pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
}

int RunPulse(int seconds) {
    PrivatePulse pulse({"client_in", "client_out", "server_in", "server_out"});
    if (!pulse.Started()) {
        std::fprintf(stderr, "%s\n", pulse.Error().c_str());
        return 1;
    }
    const PairSettings pair = FreePairSettings();
    VoiceStation server(pair.server);
    VoiceStation client(pair.client);
    server.PutFile("asound.conf", alsa_test::PulseDefault("server_out", "server_in.monitor"));
    client.PutFile("asound.conf", alsa_test::PulseDefault("client_out", "client_in.monitor"));
    const std::string serverDir = server.CapturePath().substr(0, server.CapturePath().rfind('/') + 1);
    const long toneBlocks = (seconds + 20) * 25L;
    const Bytes tone = voice_test::Tone(static_cast<int>(toneBlocks));
    server.PutFile("tone.raw", std::string(tone.begin(), tone.end()));
    if (!voice_test::StartLinkedPair(server, client, kBoundMs)) {
        std::fprintf(stderr, "the pair did not link\n");
        return 1;
    }
    std::printf("private sound server: %d s of a steady tone from the client to the server, load %.2f\n", seconds,
                LoadAverage1());
    const std::string format[] = {"--rate=8000", "--channels=1", "--format=s16le"};
    const int recorder = StartProcess({"parec", "--device=server_out.monitor", format[0], format[1], format[2],
                                       "--file-format=wav", serverDir + "heard.wav"});
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const long long toneStartUs = NowUs();
    const int player = StartProcess({"pacat", "--device=client_in", format[0], format[1], format[2],
                                     "--raw", serverDir + "tone.raw"});
    if (recorder == 0 || player == 0) {
        std::fprintf(stderr, "parec or pacat (pulseaudio-utils) could not be started\n");
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::seconds(3));
    PrintCpu(server, client, seconds);
    StopProcess(player);
    const long long endUs = NowUs();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    StopProcess(recorder);
    server.Terminate(20000);
    client.Terminate(20000);
    std::string wav = server.FileBytes("heard.wav");
    if (std::getenv("BENCH_LOGS"))
        std::printf("--- server log:\n%s\n--- client log:\n%s\n--- client output:\n%s\n", server.Log("ITSLOG").c_str(),
                    client.Log("ITCLOG").c_str(), client.Output().c_str());
    if (wav.size() > 44) wav.erase(0, 44);
    const Heard heard = FindTone(Samples(wav));
    const long sentFrames = static_cast<long>((endUs - toneStartUs) / 125);
    PrintHeard(heard, sentFrames, LoggedUnderruns(server.Log("ITSLOG") + server.Output()), -1);
    std::printf("delay: not measured on the sound server (its clock is not the bench's to read)\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "clock" && argc > 2) return RunClock(std::atof(argv[2]), argc > 3 ? std::atoi(argv[3]) : 60);
    if (mode == "pulse") return RunPulse(argc > 2 ? std::atoi(argv[2]) : 60);
    std::fprintf(stderr, "usage: %s clock <factor> [seconds] | pulse [seconds]\n", argv[0]);
    return 2;
}
