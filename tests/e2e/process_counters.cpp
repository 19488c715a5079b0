/*
 * Measures processes from the scheduler's counters under /proc: ReadThreadCounters takes one
 * reading of every thread, ProcessWindow turns two readings, taken by Begin and then End, into
 * each thread's share of a core and wake-ups per second, and FloorProcess runs an idle program
 * whose threads only wake at given rates. PrintCpuAgainstFloor combines them, measuring the
 * stations and the floor over the same window and printing each station beside the floor.
 */
#include "tests/e2e/process_counters.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <system_error>
#include <thread>

#include "tests/common/temp_folder.h"
#include "tests/e2e/station_process.h"

namespace {

std::string FirstLine(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

int64_t MonotonicNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

std::vector<ThreadCounters> ReadThreadCounters(int pid) {
    std::vector<ThreadCounters> threads;
    std::error_code ec;
    // With the error code, a process that has gone gives no entries instead of an exception, so
    // the result is empty.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        ThreadCounters t;
        t.tid = std::atoi(entry.path().filename().c_str());
        t.name = FirstLine(entry.path() / "comm");
        t.wchan = FirstLine(entry.path() / "wchan");
        // schedstat: nanoseconds on the processor, nanoseconds waiting for it, timeslices.
        std::istringstream schedstat(FirstLine(entry.path() / "schedstat"));
        if (!(schedstat >> t.runNs)) continue;  // the thread has just ended
        std::ifstream status(entry.path() / "status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) t.wakeups = std::stoull(line.substr(24));
        threads.push_back(t);
    }
    // PrintThreads names a station's threads by their place in this order.
    std::sort(threads.begin(), threads.end(), [](const auto& a, const auto& b) { return a.tid < b.tid; });
    return threads;
}

double LoadAverage1() {
    std::istringstream in(FirstLine("/proc/loadavg"));
    // Stays -1 when the file cannot be read or parsed.
    double one = -1;
    in >> one;
    return one;
}

void ProcessWindow::Begin() {
    first_ = ReadThreadCounters(pid_);
    beganNs_ = MonotonicNs();
}

void ProcessWindow::End() {
    const std::vector<ThreadCounters> last = ReadThreadCounters(pid_);
    const int64_t endedNs = MonotonicNs();
    seconds_ = static_cast<double>(endedNs - beganNs_) / 1e9;
    threads_.clear();
    for (const ThreadCounters& now : last) {
        const auto before = std::find_if(first_.begin(), first_.end(), [&](const auto& t) { return t.tid == now.tid; });
        // Threads started during the window have no first reading and are skipped; the seconds
        // check avoids dividing by zero.
        if (before == first_.end() || seconds_ <= 0) continue;
        Thread t;
        t.tid = now.tid;
        t.name = now.name;
        t.wchan = now.wchan;
        // runNs grows by nanoseconds on the processor: 50,000,000 ns more over a 10 s window is
        // 100 * 0.05 / 10 = 0.5 % of one core.
        t.percent = 100.0 * static_cast<double>(now.runNs - before->runNs) / 1e9 / seconds_;
        t.wakeupsPerSecond = static_cast<double>(now.wakeups - before->wakeups) / seconds_;
        threads_.push_back(t);
    }
}

double ProcessWindow::Percent() const {
    double sum = 0;
    for (const Thread& t : threads_) sum += t.percent;
    return sum;
}

double ProcessWindow::WakeupsPerSecond() const {
    double sum = 0;
    for (const Thread& t : threads_) sum += t.wakeupsPerSecond;
    return sum;
}

// Kept behind a pointer so the header needs neither TempFolder nor StationProcess.
struct FloorProcess::Parts {
    std::vector<double> rates;
    TempFolder folder;
    StationProcess process;
    bool started = false;
};

FloorProcess::FloorProcess(const std::vector<double>& rates) : parts_(new Parts) {
    parts_->rates = rates;
    std::string list;
    for (const double rate : rates) list += (list.empty() ? "" : ",") + std::to_string(rate);
    parts_->started = parts_->process.Start(BENCH_FLOOR_PATH, parts_->folder.Path().string(),
                                            {"BENCH_FLOOR_RATES=" + list});
}

FloorProcess::~FloorProcess() {
    // Kill runs before the delete, which then destroys the process handle and then the folder, in
    // reverse member order.
    parts_->process.Kill();
    delete parts_;
}

bool FloorProcess::Started() const { return parts_->started; }

int FloorProcess::Pid() const { return parts_->process.Pid(); }

std::string FloorProcess::Describe() const {
    // Greatest rate first, one entry per distinct rate; only the first part names its unit, so
    // {25, 25, 25, 10} reads "3 threads at 25/s, 1 at 10/s".
    std::map<double, int, std::greater<>> counts;
    for (const double rate : parts_->rates) ++counts[rate];
    std::string text;
    for (const auto& [rate, count] : counts) {
        char part[64];
        const char* unit = !text.empty() ? "" : count == 1 ? " thread" : " threads";
        std::snprintf(part, sizeof part, "%s%d%s at %g/s", text.empty() ? "" : ", ", count, unit, rate);
        text += part;
    }
    return text;
}

namespace {

void PrintThreads(const char* station, const ProcessWindow& window, const std::vector<std::string>& threads) {
    std::printf("  %s's threads: wake-ups/s, %% of one core\n", station);
    size_t own = 0;
    for (const ProcessWindow::Thread& t : window.Threads()) {
        std::string name = "toolkit pool";
        // Pooled threads share one label; the others take names from the list in turn, and those
        // beyond it show their tid and wchan.
        if (t.name != "Thread (pooled)")
            name = own < threads.size() ? threads[own++] : "thread " + std::to_string(t.tid) + " (" + t.wchan + ")";
        std::printf("    %-16s %7.1f  %6.3f %%\n", name.c_str(), t.wakeupsPerSecond, t.percent);
    }
}

}  // namespace

bool PrintCpuAgainstFloor(const std::string& heading, const std::vector<double>& floorRates, int seconds,
                          const std::vector<StationPid>& stations, const std::vector<std::string>& threads,
                          std::vector<double>* percents) {
    FloorProcess floorProcess(floorRates);
    if (!floorProcess.Started()) {
        std::fprintf(stderr, "the floor program did not start\n");
        return false;
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));  // its threads are running
    ProcessWindow floor(floorProcess.Pid());
    std::vector<ProcessWindow> windows;
    for (const StationPid& s : stations) windows.emplace_back(s.pid);
    const double loadBegin = LoadAverage1();
    // All windows begin before the sleep and end after it, so the floor and the stations cover
    // nearly the same span.
    floor.Begin();
    for (ProcessWindow& w : windows) w.Begin();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    floor.End();
    for (ProcessWindow& w : windows) w.End();
    const double loadEnd = LoadAverage1();

    std::printf("%s over %.1f s; load average %.2f at the start, %.2f at the end\n", heading.c_str(), floor.Seconds(),
                loadBegin, loadEnd);
    std::printf("  floor (%s, no work): %.3f %% of one core, %.1f wake-ups/s\n", floorProcess.Describe().c_str(),
                floor.Percent(), floor.WakeupsPerSecond());
    for (size_t i = 0; i < stations.size(); ++i) {
        // A floor with no measured time gives ratio 0 rather than a division by zero; 0.6 %
        // against a floor of 0.2 % prints 3.00 x.
        const double ratio = floor.Percent() > 0 ? windows[i].Percent() / floor.Percent() : 0;
        std::printf("  %s: %.3f %% of one core, %.2f x the floor; %.1f wake-ups/s\n", stations[i].name,
                    windows[i].Percent(), ratio, windows[i].WakeupsPerSecond());
    }
    for (size_t i = 0; i < stations.size(); ++i) PrintThreads(stations[i].name, windows[i], threads);
    // Appended in station order; earlier contents are kept.
    if (percents != nullptr)
        for (const ProcessWindow& w : windows) percents->push_back(w.Percent());
    return true;
}
