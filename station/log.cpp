#include "station/log.h"

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/gui.h"
#include "platform/message_box.h"
#include "station/relay_globals.h"
#include "station/settings.h"
#include "station/file_helpers.h"

std::string SrvLogFileName = "ITSLOG";
std::string CliLogFileName = "ITCLOG";

namespace {

std::string DateTimeText(double now) {
    char buffer[32];
    return platform::FormatDateTime(now, buffer);
}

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
    ShowFileErrors(errorText);
    return 1;
}

}  // namespace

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
