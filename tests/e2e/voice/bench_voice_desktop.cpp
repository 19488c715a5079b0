// A pair streaming counted tone spurts (3 s, a 0.2 s gap, 3 s, a 1 s gap, 3 s, a 4 s gap, again)
// from the client to the server, the server's playback through a desktop's sound path onto the
// tests' plugin card with mmap access: the card alone, PipeWire's ALSA plugin, or PipeWire's pulse
// server through ALSA's pulse plugin (the private PipeWire of tests/common/private_pipewire.h).
// "busy" runs a processor hog on each core the bench may use. A benchmark to run by hand
// (scripts/bench_voice.sh pipewire ...), not a test: its figures depend on the machine.
//
// Printed: the blocks lost and the holes in what the server's card played, the underruns the
// server counted and those its card saw, each station's processor time against the floor program,
// and per spurt, from the card's clock and the fake port library's timed record: mouth-to-ear
// (captured on the client's card to played on the server's), how long the radio was keyed before
// the first block played (lead) and stayed keyed after the last (lag), and audio played unkeyed.
#include <signal.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/clock_card_config.h"
#include "tests/common/private_pipewire.h"
#include "tests/e2e/process_counters.h"
#include "tests/e2e/station_folder.h"
#include "tests/e2e/voice/clock_card_station.h"
#include "tests/e2e/voice/voice_station.h"

namespace {

using voice_test::Bytes;
using voice_test::VoiceStation;
constexpr int kBoundMs = 30000;
constexpr long kBlockFrames = 320;
constexpr int kLeadInBlocks = 125;    // 5 s of silence before the first spurt: the link comes up
constexpr int kLoud = 2000;           // a tone's sample after the codec
constexpr long kHoleFrames = 8;       // a quiet run longer than a zero crossing
constexpr long kSplitFrames = 1280;   // 160 ms of quiet: the end of a spurt (the shortest gap is 200 ms)

enum class Path { Card, Alsa, Pulse };

// The receiving station wired to its radio: PTT on the port's data line, its receive control the
// port's status line (kept low: it never transmits back). Its folder holds the card's record, and
// the bench writes its ALSA configuration whole.
// The sending station on the plugin card, capturing the spurts.
class ClientStation : public voice_test::ClockCardStation {
public:
    explicit ClientStation(const LinkSettings& settings) : ClockCardStation(settings, 1.0, CLOCK_CARD_PLUGIN_PATH) {}
    using ClockCardStation::Folder;
    using ClockCardStation::SetEnvironment;
};

LinkSettings Wired(LinkSettings settings) {
    settings.txMode = 2;
    settings.lptRxThreshold = 128;
    return settings;
}
class ServerStation : public VoiceStation {
public:
    explicit ServerStation(const LinkSettings& settings) : VoiceStation(Wired(settings), voice_test::kRxStatusPort) {
        PutFile("icentr_inp.txt", "0\n");
    }
    using VoiceStation::Folder;
    using VoiceStation::SetEnvironment;
};

struct Spurt {
    long first = 0, end = 0;  // frames of the client's capture
};

// The capture of the client: the lead-in, then the spurts for `seconds`.
Bytes Signal(int seconds, std::vector<Spurt>& spurts) {
    // Blocks of tone, blocks of gap: the last gap outlasts the radio's hold, so that each round is keyed anew.
    const int pattern[][2] = {{75, 5}, {75, 25}, {75, 100}};
    Bytes pcm(static_cast<size_t>(kLeadInBlocks) * voice_test::kBlockBytes, 0);
    const long endBlocks = kLeadInBlocks + seconds * 25L;
    for (int i = 0;; ++i) {
        const auto& [tone, gap] = pattern[i % 3];
        const long first = static_cast<long>(pcm.size()) / 2;
        if (first / kBlockFrames + tone > endBlocks) break;
        const Bytes t = voice_test::Tone(tone, 800 + 100 * (i % 4));
        pcm.insert(pcm.end(), t.begin(), t.end());
        spurts.push_back({first, first + tone * kBlockFrames});
        pcm.insert(pcm.end(), static_cast<size_t>(gap) * voice_test::kBlockBytes, 0);
    }
    return pcm;
}

long long NowUs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

// Microseconds of the first event line of `direction` with `what` in an event file of the card.
long long EventUs(const std::string& events, const std::string& direction, const std::string& what) {
    const size_t at = events.find(" " + direction + " " + what);
    if (at == std::string::npos) return -1;
    const size_t begin = events.rfind('\n', at);
    return std::atoll(events.c_str() + (begin == std::string::npos ? 0 : begin + 1));
}

// The card's playback clock from its event file: each start begins a stretch at the frames it had
// played before it.
struct CardClock {
    std::vector<std::pair<long long, long>> stretches;  // start (us), frames before it
    long long PlayedUs(long frame) const {
        for (auto it = stretches.rbegin(); it != stretches.rend(); ++it)
            if (it->second <= frame) return it->first + (frame - it->second) * 125;
        return -1;
    }
};
CardClock ReadCardClock(const std::string& events) {
    CardClock clock;
    std::istringstream lines(events);
    long before = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.find(" playback start") != std::string::npos) clock.stretches.emplace_back(std::stoll(line), before);
        const size_t after = line.find(" after ");
        if (line.find(" playback xrun ") != std::string::npos && after != std::string::npos)
            before = std::stol(line.substr(after + 7));
    }
    return clock;
}

// The server's PTT line from the timed record of the port library: the times it went up and down.
struct Keying {
    std::vector<std::pair<long long, bool>> changes;  // us, keyed from then on
    bool KeyedAt(long long us) const {
        bool keyed = false;
        for (const auto& [at, on] : changes) {
            if (at > us) break;
            keyed = on;
        }
        return keyed;
    }
    // The change to `on` last at or before `us`, or the first after it; -1 when there is none.
    long long Nearest(long long us, bool on, bool before) const {
        long long found = -1;
        for (const auto& [at, to] : changes) {
            if (to != on) continue;
            if (before && at <= us) found = at;
            if (!before && at > us) return at;
        }
        return found;
    }
};
Keying ReadKeying(const std::string& timed) {
    Keying k;
    std::istringstream lines(timed);
    bool keyed = false;
    for (std::string line; std::getline(lines, line);) {
        long long ns = 0;
        std::string call;
        int port = 0, value = 0;
        std::istringstream in(line);
        if (!(in >> ns >> call >> port >> value) || call != "Out32" || port != 888) continue;
        const bool on = (value & 1) != 0;
        if (on != keyed) k.changes.emplace_back(ns / 1000, on);
        keyed = on;
    }
    return k;
}

std::vector<int16_t> Samples(const std::string& bytes) {
    std::vector<int16_t> out(bytes.size() / 2);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) | (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
    return out;
}

// Zero crossings in the frames [from, to) of the record: consecutive spurts differ in pitch.
int Crossings(const std::vector<int16_t>& s, long from, long to) {
    int count = 0;
    from = std::max(from, 1L);
    to = std::min(to, static_cast<long>(s.size()));
    for (long i = from; i < to; ++i)
        if ((s[static_cast<size_t>(i - 1)] < 0) != (s[static_cast<size_t>(i)] < 0)) ++count;
    return count;
}

// Stretches of the card's record between quiets of kSplitFrames, or between shorter quiets where
// the pitch changes (a gap the playout shortened), and the holes inside them.
struct Stretch {
    long first = 0, end = 0, holeFrames = 0, holes = 0, longestHole = 0;
};
std::vector<Stretch> LoudStretches(const std::vector<int16_t>& s) {
    std::vector<Stretch> out;
    long lastLoud = -1;
    constexpr long kPitchFrames = 160;  // 20 ms: 32 crossings at 800 Hz, 36 at 900 Hz
    for (long i = 0; i < static_cast<long>(s.size()); ++i) {
        if (std::abs(s[static_cast<size_t>(i)]) <= kLoud) continue;
        const long quiet = lastLoud < 0 ? 0 : i - lastLoud - 1;
        const bool newPitch = quiet > kHoleFrames &&
                              std::abs(Crossings(s, lastLoud - 32 - kPitchFrames, lastLoud - 32) -
                                       Crossings(s, i + 32, i + 32 + kPitchFrames)) >= 3;
        if (out.empty() || quiet >= kSplitFrames || newPitch) {
            out.push_back({i, i + 1});
        } else if (quiet > kHoleFrames) {
            ++out.back().holes;
            out.back().holeFrames += quiet;
            out.back().longestHole = std::max(out.back().longestHole, quiet);
        }
        out.back().end = i + 1;
        lastLoud = i;
    }
    return out;
}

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

// A busy loop on each core this process may run on, at normal priority; stopped by their pids.
std::vector<pid_t> StartHogs() {
    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(0, sizeof set, &set);
    std::vector<pid_t> pids;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &set)) continue;
        const pid_t pid = fork();
        if (pid == 0) {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(cpu, &one);
            sched_setaffinity(0, sizeof one, &one);
            for (;;) asm volatile("" ::: "memory");
        }
        if (pid > 0) pids.push_back(pid);
    }
    return pids;
}
void StopHogs(const std::vector<pid_t>& pids) {
    for (const pid_t pid : pids) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

struct Range {
    std::vector<double> values;
    std::string Text() const {
        if (values.empty()) return "none";
        std::vector<double> v = values;
        std::sort(v.begin(), v.end());
        char text[96];
        std::snprintf(text, sizeof text, "%.0f / %.0f / %.0f ms", v.front(), v[v.size() / 2], v.back());
        return text;
    }
};

const std::vector<std::string> kThreads = {"GUI",           "playout",       "output device", "capture",
                                           "input device",  "UDP receive 1", "UDP receive 2"};

int Run(Path path, bool busy, int seconds) {
    const char* names[] = {"the plugin card alone (mmap)", "PipeWire's ALSA plugin", "pipewire-pulse through ALSA's pulse plugin"};
    const PairSettings pair = FreePairSettings();
    ServerStation server(pair.server);
    ClientStation client(pair.client);
    std::vector<Spurt> spurts;
    const Bytes signal = Signal(seconds, spurts);
    client.PutFile("capture.raw", std::string(signal.begin(), signal.end()));

    alsa_test::ClockCardSettings card;
    card.events = server.Folder().File("card_events.txt");
    card.playbackFile = server.Folder().File("card_played.raw");
    card.mmap = true;
    alsa_test::ClockCardSettings silence;  // the server's capture: the plugin card, silent
    silence.events = server.Folder().File("capture_events.txt");
    std::unique_ptr<PrivatePipeWire> pipewire;
    if (path == Path::Card) {
        server.PutFile("asound.conf", alsa_test::ClockCardDefault(CLOCK_CARD_PLUGIN_PATH, card));
    } else {
        pipewire = std::make_unique<PrivatePipeWire>(PIPEWIRE_ROOT, "relay_a",
                                                     alsa_test::ClockCardPcm("relay_card", CLOCK_CARD_PLUGIN_PATH, card));
        if (!pipewire->Started()) {
            std::fprintf(stderr, "%s\n", pipewire->Error().c_str());
            return 1;
        }
        const std::string playback =
            path == Path::Alsa ? "{ type pipewire }" : "{ type pulse device \"relay_a\" }";
        server.PutFile("asound.conf",
                       pipewire->ClientAlsaConfig(alsa_test::ClockCardPcm("relay_capture", CLOCK_CARD_PLUGIN_PATH, silence) +
                                                  "pcm.!default {\n  type asym\n  playback.pcm " + playback +
                                                  "\n  capture.pcm \"relay_capture\"\n}\n"));
        // The client configuration holds the system's own without /etc/alsa/conf.d: nothing goes
        // before it. The sender's too, or its `default` goes to the pulse server that answers.
        server.SetEnvironment({"ALSA_CONFIG_PATH=" + server.Folder().File("asound.conf")});
        client.PutFile("asound.conf", pipewire->ClientAlsaConfig(client.Folder().Read("asound.conf")));
        client.SetEnvironment({"ALSA_CONFIG_PATH=" + client.Folder().File("asound.conf")});
    }
    if (!voice_test::StartLinkedPair(server, client, kBoundMs)) {
        std::fprintf(stderr, "the pair did not link\n");
        return 1;
    }
    const std::vector<pid_t> hogs = busy ? StartHogs() : std::vector<pid_t>{};
    std::printf("%s, %s: %zu spurts in %d s from the client to the server, load %.2f\n", names[static_cast<int>(path)],
                busy ? ("busy (a processor hog on each of the bench's " + std::to_string(hogs.size()) + " cores)").c_str()
                     : "quiet",
                spurts.size(), seconds, LoadAverage1());
    PrintCpuAgainstFloor("streaming one way", {25, 25, 25, 10}, seconds,
                         {{"server", server.Pid()}, {"client", client.Pid()}}, kThreads);
    // The last spurt's tail and the release.
    std::this_thread::sleep_for(std::chrono::seconds(6));
    StopHogs(hogs);
    server.Terminate(20000);
    client.Terminate(20000);
    pipewire.reset();

    const long long captureStartUs = EventUs(client.Events(), "capture", "start");
    const CardClock clock = ReadCardClock(server.Folder().Read("card_events.txt"));
    const Keying keying = ReadKeying(server.Folder().Read("icentr_timed.log"));
    const std::vector<int16_t> played = Samples(server.Folder().Read("card_played.raw"));
    const std::vector<Stretch> stretches = LoudStretches(played);
    if (captureStartUs < 0 || clock.stretches.empty()) {
        std::fprintf(stderr, "the cards' event files do not tell when the audio was captured and played:\n"
                             "client's card:\n%s\nserver's card:\n%s\n",
                     client.Events().substr(0, 2000).c_str(), server.Folder().Read("card_events.txt").substr(0, 2000).c_str());
        return 1;
    }
    // Each stretch of the record belongs to the last spurt captured before it began. VOX sends a
    // transmission from its second block on; a spurt within a transmission goes whole.
    auto capturedUs = [&](long frame) { return captureStartUs + frame * 125; };
    std::vector<std::vector<const Stretch*>> heard(spurts.size());
    for (const Stretch& s : stretches) {
        const long long at = clock.PlayedUs(s.first);
        size_t i = 0;
        while (i + 1 < spurts.size() && capturedUs(spurts[i + 1].first) <= at) ++i;
        if (at >= capturedUs(spurts[0].first + kBlockFrames)) heard[i].push_back(&s);
    }
    // When each heard spurt's first and last block played.
    std::vector<long long> firstUs(spurts.size(), -1), lastUs(spurts.size(), -1);
    for (size_t i = 0; i < spurts.size(); ++i)
        if (!heard[i].empty()) {
            firstUs[i] = clock.PlayedUs(heard[i].front()->first);
            lastUs[i] = clock.PlayedUs(heard[i].back()->end);
        }
    long sentFrames = 0, heardFrames = 0, holes = 0, longestHole = 0;
    Range mouthToEar, mouthToEarEnd, lead, lag;
    long long unkeyedUs = 0;
    std::string perSpurt;
    long long previousLastUs = -1;
    for (size_t i = 0; i < spurts.size(); ++i) {
        char line[240];
        if (heard[i].empty()) {
            sentFrames += spurts[i].end - spurts[i].first;
            std::snprintf(line, sizeof line, "  spurt %zu: not heard\n", i);
            perSpurt += line;
            continue;
        }
        long spurtFrames = 0;
        for (size_t k = 0; k < heard[i].size(); ++k) {
            const Stretch& s = *heard[i][k];
            spurtFrames += s.end - s.first - s.holeFrames;
            holes += s.holes + (k > 0 ? 1 : 0);
            longestHole = std::max(longestHole, s.longestHole);
            if (k > 0) longestHole = std::max(longestHole, s.first - heard[i][k - 1]->end);
            for (long f = s.first; f < s.end; f += 8)
                if (!keying.KeyedAt(clock.PlayedUs(f))) unkeyedUs += 1000;
        }
        heardFrames += spurtFrames;
        // The keying that covers the first block (or the next one, a negative lead), when it began
        // after the spurt before had played; the release after the last block (or the one before
        // it, a negative lag), when it came before the next spurt played.
        std::string keyed = "held from the spurt before", released = "held into the next spurt";
        const long long on = keying.Nearest(firstUs[i], true, keying.KeyedAt(firstUs[i]));
        if (on < 0) {
            keyed = "never";
        } else if (on > previousLastUs) {
            lead.values.push_back(static_cast<double>(firstUs[i] - on) / 1000.0);
            keyed = std::to_string((firstUs[i] - on) / 1000) + " ms before";
        }
        const bool newTransmission = on < 0 || on > previousLastUs;
        const long firstSent = spurts[i].first + (newTransmission ? kBlockFrames : 0);
        sentFrames += spurts[i].end - firstSent;
        const double m2e = static_cast<double>(firstUs[i] - capturedUs(firstSent)) / 1000.0;
        const double m2eEnd = static_cast<double>(lastUs[i] - capturedUs(spurts[i].end)) / 1000.0;
        mouthToEar.values.push_back(m2e);
        mouthToEarEnd.values.push_back(m2eEnd);
        const long long off = keying.Nearest(lastUs[i], false, !keying.KeyedAt(lastUs[i]));
        const long long nextFirstUs = i + 1 < spurts.size() ? firstUs[i + 1] : -1;
        if (off < 0) {
            released = "never";
        } else if (nextFirstUs < 0 || off < nextFirstUs) {
            lag.values.push_back(static_cast<double>(off - lastUs[i]) / 1000.0);
            released = std::to_string((off - lastUs[i]) / 1000) + " ms after";
        }
        previousLastUs = lastUs[i];
        std::snprintf(line, sizeof line,
                      "  spurt %zu: mouth-to-ear %.0f ms at its start, %.0f ms at its end, %.1f blocks heard, keyed %s, released %s, %zu stretch(es)\n", i,
                      m2e, m2eEnd, static_cast<double>(spurtFrames) / kBlockFrames, keyed.c_str(), released.c_str(),
                      heard[i].size());
        perSpurt += line;
    }
    std::printf("blocks lost: %.1f of %ld sent (VOX keeps a transmission's first block)\n", static_cast<double>(sentFrames - heardFrames) / kBlockFrames,
                sentFrames / kBlockFrames);
    std::printf("holes inside spurts: %ld, the longest %.1f ms\n", holes, static_cast<double>(longestHole) / 8.0);
    std::printf("underruns counted by the server: %ld, seen by its card: %d\n",
                LoggedUnderruns(server.Log("ITSLOG") + server.Output()),
                alsa_test::ClockCardXruns(server.Folder().Read("card_events.txt"), "playback"));
    std::printf("mouth-to-ear at the card (min / median / max): %s at a spurt's first block, %s at its last\n",
                mouthToEar.Text().c_str(), mouthToEarEnd.Text().c_str());
    std::printf("radio keyed before the first block played: %s\n", lead.Text().c_str());
    std::printf("radio released after the last block played: %s\n", lag.Text().c_str());
    std::printf("audio played unkeyed: %.0f ms\n", static_cast<double>(unkeyedUs) / 1000.0);
    std::printf("radio left keyed at the end: %s\n", keying.KeyedAt(NowUs()) ? "yes" : "no");
    std::printf("%s", perSpurt.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string path = argc > 1 ? argv[1] : "";
    const std::string load = argc > 2 ? argv[2] : "quiet";
    const int seconds = argc > 3 ? std::atoi(argv[3]) : 60;
    const Path p = path == "card" ? Path::Card : path == "alsa" ? Path::Alsa : Path::Pulse;
    if ((path != "card" && path != "alsa" && path != "pulse") || (load != "quiet" && load != "busy") || seconds <= 0) {
        std::fprintf(stderr, "usage: %s card|alsa|pulse [quiet|busy] [seconds]\n", argv[0]);
        return 2;
    }
    if (p != Path::Card) {
        const std::string missing = PrivatePipeWire::Missing(PIPEWIRE_ROOT);
        if (!missing.empty()) {
            std::fprintf(stderr, "%s\n", missing.c_str());
            return 1;
        }
    }
    return Run(p, load == "busy", seconds);
}
