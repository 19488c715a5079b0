// The server and client log files with their on-screen mirror.
#pragma once

#include <functional>
#include <string>

extern std::string SrvLogFileName;  // "LOG/ITSLOG<YYMMDDhhmm>.log", built at start
extern std::string CliLogFileName;  // "LOG/ITCLOG<YYMMDDhhmm>.log"

// Names the two logs of this start, "LOG/ITSLOG<stamp>.log" and "LOG/ITCLOG<stamp>.log" (stamp:
// YYMMDDhhmm), and begins this start's part of each with StartLine. A log of the same name, from an
// earlier start in the same minute, is kept and added to; a missing one is created.
void OpenStationLogs(const std::string& stamp);
// The line that begins each start's part of the two logs (its time before it).
extern const char* const StartLine;
// A line on how the program runs (no display, say) that each opening of the logs writes into the
// server log after StartLine; empty for none.
void SetStartNote(const std::string& text);

// One line to the on-screen log (when MemoLogOn) and to the server or client log file.
// Safe on every thread: the file line is written by the caller, the memo line is handed over.
int SrvLog(const std::string& text);
int CliLog(const std::string& text);
// The server log file alone, for the device layer's own complaints that would push the
// operator's lines off the on-screen log.
int SrvFileLog(const std::string& text);
void MemoLog(const std::string& text);
// For a program that ends without its shutdown, maybe inside a signal handler: one line of the
// texts in turn to the server log file at once, with no lock and no on-screen line
// (async-signal-safe). Nothing before the logs are open.
void SrvLogAtOnce(const char* text, const char* more = "");
// The logs of this start are open: SrvLog and CliLog write into the LOG folder.
bool StationLogsOpen();

// Where the on-screen lines go; the window registers its log and removes it (empty function)
// before it goes. The sink runs on the GUI thread only.
void SetMemoLogSink(std::function<void(const std::string& line)> sink);

// Texts from a peer or a file with their control characters escaped, fit for a log line.
std::string LogSafe(const std::string& text);
