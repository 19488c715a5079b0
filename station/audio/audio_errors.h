// The error report as the audio routines reach it: the window's report is set at start-up, so the
// audio side does not depend on the window. Until then a report goes to the client log.
#pragma once

#include <functional>
#include <string>

using AudioErrorReport = std::function<void(const std::string& text)>;

// Set by BeginWork before the audio side starts; an empty function restores the log fallback.
void SetAudioErrorReport(AudioErrorReport report);
// Never waits for the user: callers may hold the playout and decoder locks.
void AudioReportError(const std::string& text);
