// The processor time of an idle linked pair: a server and a client station, each a copy of the
// program in its own folder with the fake parallel-port library, linked on free ports of 127.0.0.1
// and left alone. Prints each station's share of one core over the measured time, as a ratio to a
// floor program run beside it whose one thread wakes as often as the status tick does (10 times a
// second) and does no work, with the load average and each thread's wake-ups a second. A benchmark
// to run by hand (scripts/bench_idle_cpu.sh), not a test: its figures depend on the machine.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/e2e/net/link_station.h"
#include "tests/e2e/process_counters.h"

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

    // The floor: one thread that wakes as often as the status tick.
    if (!PrintCpuAgainstFloor("idle linked pair", {10}, seconds, {{"server", server.Pid()}, {"client", client.Pid()}},
                              // Without a sound card the devices do not open; their threads start all the same.
                              {"GUI", "playout", "capture", "UDP receive 1", "UDP receive 2"}))
        return 1;
    const bool stillLinked = LinkStation::Count(client.Log("ITCLOG"), "CLI: DIS-Connecting ") == 0;
    if (!stillLinked) std::printf("the link dropped during the measurement\n");
    server.Terminate(5000);
    client.Terminate(5000);
    return stillLinked ? 0 : 1;
}
