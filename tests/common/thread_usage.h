// What the calling thread itself has spent: its processor time and the times it blocked. A loaded
// machine stretches a thread's waits but adds to neither, so bounds on them hold however busy the
// machine is.
#pragma once

#include <sys/resource.h>

#include <ctime>

struct ThreadUsage {
    double cpuMs = 0;
    long sleeps = 0;  // voluntary context switches: the thread gave up the processor to wait

    ThreadUsage operator-(const ThreadUsage& earlier) const {
        return {cpuMs - earlier.cpuMs, sleeps - earlier.sleeps};
    }
};

inline ThreadUsage ThreadUsageNow() {
    timespec cpu{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return {static_cast<double>(cpu.tv_sec) * 1000.0 + static_cast<double>(cpu.tv_nsec) / 1e6, usage.ru_nvcsw};
}
