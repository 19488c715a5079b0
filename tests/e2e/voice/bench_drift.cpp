// The delay of long transmissions from stations whose sound cards run fast, a benchmark to run by
// hand (scripts/bench_drift.sh), not a test. For each clock factor a pair of stations on 127.0.0.1,
// each with the tests' plugin card as its ALSA `default` (the client's card at the factor, the
// server's at 1), carries one transmission of the given length from the client to the server; the
// pairs run side by side. Printed for each: the change of the delay from the start of the
// transmission to its end, measured from the two cards (clock_card_station.h), and per hour; what
// the far card gained in that time (the change without any drift handling) and the change as a
// ratio to it; the blocks the receiver dropped (from its log) and the underruns of its card.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "tests/e2e/voice/clock_card_station.h"

using namespace voice_test;

namespace {

struct Run {
    double factor;
    PairSettings pair = FreePairSettings();
    std::unique_ptr<ClockCardStation> server, client;
    Bytes signal;
};

int DroppedBlocks(const std::string& log) {
    const std::regex count("Playout: ([0-9]+) block\\(s\\) dropped to hold the delay");
    int total = 0;
    for (std::sregex_iterator it(log.begin(), log.end(), count), end; it != end; ++it) total += std::stoi((*it)[1]);
    return total;
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 600;
    std::vector<double> factors;
    for (int i = 2; i < argc; ++i) factors.push_back(std::atof(argv[i]));
    if (factors.empty()) factors = {1.00005, 1.001};
    // Stretches of 12 blocks (0.48 s) make up the transmission.
    const int stretches = std::max(2, seconds * 25 / 12);

    std::vector<std::unique_ptr<Run>> runs;
    for (double factor : factors) {
        auto run = std::make_unique<Run>();
        run->factor = factor;
        run->server = std::make_unique<ClockCardStation>(run->pair.server, 1.0, CLOCK_CARD_PLUGIN_PATH);
        run->client = std::make_unique<ClockCardStation>(run->pair.client, factor, CLOCK_CARD_PLUGIN_PATH);
        if (!StartLinkedPair(*run->server, *run->client, 30000)) {
            std::fprintf(stderr, "the pair at factor %.6f did not link\n", factor);
            return 1;
        }
        run->signal = DriftTransmission(stretches);
        runs.push_back(std::move(run));
    }
    for (auto& run : runs) run->client->AppendCapture(run->signal);
    const int boundMs = seconds * 1100 + 60000;
    for (auto& run : runs) {
        if (!WaitUntil([&] { return run->client->CaptureReadToEnd(); }, boundMs)) {
            std::fprintf(stderr, "the capture at factor %.6f did not reach its end\n", run->factor);
            return 1;
        }
    }
    for (auto& run : runs) {
        size_t lastSize = 0;
        int steady = 0;
        WaitUntil(
            [&] {
                const size_t size = run->server->Played().size();
                steady = size == lastSize ? steady + 1 : 0;
                lastSize = size;
                return steady >= 30;
            },
            30000);
        run->client->Terminate(20000);
        run->server->Terminate(20000);
    }

    std::printf("transmission of %d s from a fast card to one at factor 1\n", stretches * 12 * 40 / 1000);
    std::printf("%-10s %12s %14s %16s %8s %8s %10s\n", "factor", "change ms", "change ms/h", "unheld ms", "ratio",
                "dropped", "underruns");
    for (auto& run : runs) {
        const std::string events = run->server->Events();
        double changeMs = 0;
        if (!DelayChangeMs(run->signal, run->factor, run->server->Played(), events, changeMs)) {
            std::printf("%-10.6f nothing loud was played\n", run->factor);
            continue;
        }
        const double streamMs = double(run->signal.size() / kBlockBytes - 1) * 40 / run->factor;
        const double unheldMs = streamMs * (run->factor - 1);
        std::printf("%-10.6f %12.1f %14.1f %16.1f %8.2f %8d %10d\n", run->factor, changeMs,
                    changeMs * 3600000.0 / streamMs, unheldMs, unheldMs > 0 ? changeMs / unheldMs : 0.0,
                    DroppedBlocks(run->server->Log("ITSLOG")), alsa_test::ClockCardXruns(events, "playback"));
    }
    return 0;
}
