// The scheduler's counters of a running process, read from /proc: each thread's time on the
// processor in nanoseconds (schedstat, not clock ticks) and its wake-ups (the voluntary context
// switches: each one a sleep that a wake-up ended), and the machine's load average. The
// processor-time benchmarks take two readings and print the difference.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ThreadCounters {
    int tid = 0;
    std::string name;      // the thread's command name
    uint64_t runNs = 0;    // time on the processor
    uint64_t wakeups = 0;  // voluntary context switches
    std::string wchan;     // where in the kernel it sleeps, as a hint of what it waits for
};

// Every thread of the process, in the order they were started (by thread id); empty when the
// process has gone.
std::vector<ThreadCounters> ReadThreadCounters(int pid);

// The load average over one minute, from /proc/loadavg; -1 when it cannot be read.
double LoadAverage1();

// What one process did between Begin and End.
class ProcessWindow {
public:
    explicit ProcessWindow(int pid) : pid_(pid) {}
    void Begin();
    void End();

    struct Thread {
        int tid = 0;
        std::string name;
        std::string wchan;
        double percent = 0;          // of one core
        double wakeupsPerSecond = 0;
    };
    double Seconds() const { return seconds_; }
    double Percent() const;           // the process's share of one core, its threads together
    double WakeupsPerSecond() const;  // its threads together
    // The threads that ran through the whole window, in the order they were started.
    const std::vector<Thread>& Threads() const { return threads_; }

private:
    int pid_;
    std::vector<ThreadCounters> first_;
    int64_t beganNs_ = 0;
    double seconds_ = 0;
    std::vector<Thread> threads_;
};

// A process with no work whose threads wake at the rates given, a second each; started in a
// folder of its own, ended with this object.
class FloorProcess {
public:
    explicit FloorProcess(const std::vector<double>& rates);
    ~FloorProcess();
    FloorProcess(const FloorProcess&) = delete;
    FloorProcess& operator=(const FloorProcess&) = delete;
    bool Started() const;
    int Pid() const;
    // "3 threads at 25/s, 1 at 10/s"
    std::string Describe() const;

private:
    struct Parts;
    Parts* parts_;
};

// Starts a floor process with `floorRates` beside the running stations, measures them all over
// `seconds`, and prints, under a heading with the window's length and the load average at its begin
// and end, the floor's share of a core and each station's share with its ratio to the floor's,
// then each station's threads: wake-ups a second and share of a core. The station's own threads
// are named from `threads` in the order they were started; the toolkit's pool threads as such.
// False when the floor did not start.
struct StationPid {
    const char* name;
    int pid;
};
// Each station's share of a core goes into *percents when given.
bool PrintCpuAgainstFloor(const std::string& heading, const std::vector<double>& floorRates, int seconds,
                          const std::vector<StationPid>& stations, const std::vector<std::string>& threads,
                          std::vector<double>* percents = nullptr);
