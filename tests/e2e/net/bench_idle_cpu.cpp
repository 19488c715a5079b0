// The processor time of an idle linked pair: a server and a client station, each a copy of the
// program in its own folder with the fake parallel-port library, linked on free ports of 127.0.0.1
// and left alone. Prints each station's share of one core over the measured time. A benchmark to
// run by hand (scripts/bench_idle_cpu.sh), not a test: its figure depends on the machine.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/e2e/net/link_station.h"

namespace {

constexpr int LinkBoundMs = 30000;

class BenchStation : public LinkStation {
public:
    explicit BenchStation(const LinkSettings& settings) : LinkStation(settings) {
        std::filesystem::copy_file(FAKE_ICENTR_PATH, Folder().Path() / "icentr.dll");
    }
};

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 30;
    if (seconds <= 0) {
        std::fprintf(stderr, "usage: %s [seconds]\n", argv[0]);
        return 2;
    }
    const PairSettings pair = FreePairSettings();
    BenchStation server(pair.server);
    BenchStation client(pair.client);
    if (!server.Start() || !server.WaitForLog("ITSLOG", "Opening SERVER", LinkBoundMs) || !client.Start() ||
        !PairLinked(server, client, LinkBoundMs)) {
        std::fprintf(stderr, "the pair did not link\n--- server log:\n%s\n--- client log:\n%s\n",
                     server.Log("ITSLOG").c_str(), client.Log("ITCLOG").c_str());
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::seconds(3));  // past the waits of the start and the link-up

    const double server0 = server.CpuSeconds();
    const double client0 = client.CpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double serverPercent = 100 * (server.CpuSeconds() - server0) / wall;
    const double clientPercent = 100 * (client.CpuSeconds() - client0) / wall;
    std::printf("idle linked pair over %.1f s: server %.3f %%, client %.3f %% of one core\n", wall,
                serverPercent, clientPercent);
    const bool stillLinked = LinkStation::Count(client.Log("ITCLOG"), "CLI: DIS-Connecting ") == 0;
    if (!stillLinked) std::printf("the link dropped during the measurement\n");
    server.Terminate(5000);
    client.Terminate(5000);
    return stillLinked ? 0 : 1;
}
