/*
 * Keeps the installed error report under a mutex and hands each report to it, or to the client log
 * while none is set.
 */
#include "station/audio/audio_errors.h"

#include <mutex>

#include "station/log.h"

namespace {
std::mutex reportMutex;
AudioErrorReport reportHook;
}  // namespace

void SetAudioErrorReport(AudioErrorReport report) {
    std::lock_guard guard(reportMutex);
    reportHook = std::move(report);
}

void AudioReportError(const std::string& text) {
    AudioErrorReport report;
    {
        std::lock_guard guard(reportMutex);
        // The report is called only after the lock is left, so a report that installs a new one
        // does not deadlock.
        report = reportHook;
    }
    if (report) report(text);
    else CliLog("Error :" + text);
}
