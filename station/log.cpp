#include "station/log.h"

#include "platform/abrupt_end.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/gui.h"
#include "platform/locks.h"
#include "platform/message_box.h"
#include "station/relay_globals.h"
#include "station/settings.h"
#include "station/file_helpers.h"

std::string SrvLogFileName = "ITSLOG";
std::string CliLogFileName = "ITCLOG";
const char* const StartLine = "======== Start of the station ========";

namespace {

std::string DateTimeText(double now) {
    char buffer[32];
    return platform::FormatDateTime(now, buffer);
}

// Set before the window is built and read when it opens the logs, on the GUI thread.
std::string startNote;
bool logsOpen = false;  // GUI thread

// Set and read on the GUI thread only, so the sink needs no lock of its own.
std::function<void(const std::string&)> memoSink;

void AppendMemoLine(const std::string& line) {
    if (memoSink) memoSink(line);
}

void MemoLine(const std::string& line) {
    if (platform::IsGuiThread()) AppendMemoLine(line);
    else platform::RunOnGui([line] { AppendMemoLine(line); });
}

int LogLine(const std::string& text, const std::string& fileName, platform::CriticalSection& lock,
            bool onScreen = true) {
    const std::string line = DateTimeText(platform::Now()) + ": " + text;
    if (onScreen && MemoLogOn) MemoLine(line);
    std::string errorText;
    {
        platform::CriticalSectionGuard guard(lock);
        AppendTextToFileQuiet(fileName, line + "\r\n", errorText);
    }
    // The box waits for the user: it comes after the lock is released, so other threads log on.
    // A caller that holds a lock worker threads take must not wait on a box (many log so): its
    // box opens beside the window and the caller goes on.
    ShowFileErrors(errorText, platform::HeldSharedLocks() == 0);
    return 1;
}

// A log left by an earlier start is added to, never truncated: it may be the one a user needs.
void OpenLog(std::string& fileName, const std::string& name, platform::CriticalSection& lock) {
    fileName = platform::JoinPath("LOG", name);
    {
        platform::CriticalSectionGuard guard(lock);
        if (!platform::FileExists(fileName)) platform::FileClose(platform::FileCreate(fileName));
    }
    LogLine(StartLine, fileName, lock, false);
}

}  // namespace

void OpenStationLogs(const std::string& stamp) {
    OpenLog(SrvLogFileName, "ITSLOG" + stamp + ".log", SrvLogLock);
    if (!startNote.empty()) SrvFileLog(startNote);
    OpenLog(CliLogFileName, "ITCLOG" + stamp + ".log", CliLogLock);
    platform::PrepareLineAtOnce(SrvLogFileName);
    logsOpen = true;
}

void SrvLogAtOnce(const char* text, const char* more) { platform::LineAtOnce(text, more); }

bool StationLogsOpen() { return logsOpen; }

void SetStartNote(const std::string& text) { startNote = text; }

int SrvLog(const std::string& text) { return LogLine(text, SrvLogFileName, SrvLogLock); }

int CliLog(const std::string& text) { return LogLine(text, CliLogFileName, CliLogLock); }

int SrvFileLog(const std::string& text) { return LogLine(text, SrvLogFileName, SrvLogLock, false); }

void MemoLog(const std::string& text) {
    if (!MemoLogOn) return;
    MemoLine(DateTimeText(platform::Now()) + ": " + text);
}

void SetMemoLogSink(std::function<void(const std::string& line)> sink) {
    memoSink = std::move(sink);
}

std::string LogSafe(const std::string& text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (c == '\\') {
            out += "\\\\";  // so that an escape in the line always comes from us
        } else if (c < 0x20 || c == 0x7F) {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}
