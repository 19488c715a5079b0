// The server and client logs with their on-screen mirror, and small text and file helpers.
#pragma once

#include <cstdint>
#include <string>

extern std::string SrvLogFileName;  // "LOG/ITSLOG<YYMMDDhhmm>.log", built at start
extern std::string CliLogFileName;  // "LOG/ITCLOG<YYMMDDhhmm>.log"
extern std::string DateParts[6];    // two-digit year, month, day, hour, minute, second

// One line to the on-screen log (when MemoLogOn) and to the server or client log file.
// Safe on every thread: the file line is written by the caller, the memo line is handed over.
int SrvLog(const std::string& text);
int CliLog(const std::string& text);
void MemoLog(const std::string& text);

// Appends to an existing file: its new size, -100 when it cannot be opened, -200 when the write fails.
int64_t AppendTextToFile(const std::string& fileName, const std::string& text);
int64_t FileSizeOf(const std::string& fileName);
// Reads count (at most 1000) bytes at offset of an open file as a text, up to a zero byte.
std::string ReadBlockText(int fileHandle, int64_t offset, int count);

std::string PadRight(const std::string& text, uint16_t width);
std::string PadMaskText(const std::string& text, uint16_t width);
std::string TwoDigits(uint16_t n);
void SplitNow();
uint32_t TickDiff(uint32_t a, uint32_t b);

// Texts from a peer or a file with their control characters escaped, fit for a log line.
std::string LogSafe(const std::string& text);
