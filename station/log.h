// The server and client log files with their on-screen mirror.
#pragma once

#include <functional>
#include <string>

extern std::string SrvLogFileName;  // "LOG/ITSLOG<YYMMDDhhmm>.log", built at start
extern std::string CliLogFileName;  // "LOG/ITCLOG<YYMMDDhhmm>.log"

// One line to the on-screen log (when MemoLogOn) and to the server or client log file.
// Safe on every thread: the file line is written by the caller, the memo line is handed over.
int SrvLog(const std::string& text);
int CliLog(const std::string& text);
// The server log file alone, for the device layer's own complaints that would push the
// operator's lines off the on-screen log.
int SrvFileLog(const std::string& text);
void MemoLog(const std::string& text);

// Where the on-screen lines go; the window registers its log and removes it (empty function)
// before it goes. The sink runs on the GUI thread only.
void SetMemoLogSink(std::function<void(const std::string& line)> sink);

// Texts from a peer or a file with their control characters escaped, fit for a log line.
std::string LogSafe(const std::string& text);
