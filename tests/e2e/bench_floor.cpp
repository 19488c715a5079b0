// The floor of the processor-time benchmarks: one thread for each rate in BENCH_FLOOR_RATES
// (wake-ups a second, separated by commas), each waking on its own fixed schedule and doing no
// work; the main thread waits for them for good, and a signal ends the program. What a station
// costs beyond this floor is its work and the wake-ups its design does not need.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

int main() {
    const char* rates = std::getenv("BENCH_FLOOR_RATES");
    std::vector<double> perSecond;
    std::istringstream list(rates != nullptr ? rates : "");
    for (std::string item; std::getline(list, item, ',');) {
        const double rate = std::atof(item.c_str());
        if (rate > 0) perSecond.push_back(rate);
    }
    if (perSecond.empty()) {
        std::fprintf(stderr, "BENCH_FLOOR_RATES names no rate\n");
        return 2;
    }
    std::vector<std::thread> threads;
    for (const double rate : perSecond) {
        threads.emplace_back([rate] {
            using Clock = std::chrono::steady_clock;
            const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1 / rate));
            // Each wake-up falls due a period after the last one was due, so none is lost to lateness.
            for (auto next = Clock::now() + period;; next += period) std::this_thread::sleep_until(next);
        });
    }
    for (std::thread& thread : threads) thread.join();
    return 0;
}
