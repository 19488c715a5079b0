/*
 * Turns log texts into time-stamped lines for the server and client log files and for the window's
 * memo, plus small file, padding and text helpers. SrvLog and CliLog build "<date-time>: <text>",
 * mirror it to the memo when MemoLogOn, then append it to their file while holding that file's
 * lock; MemoLog only mirrors. A memo line from another thread is queued to the GUI thread, so the
 * memo is touched only there. The file helpers open, seek, act and close within each call, and
 * report a failure in a message box and a negative result.
 */
#include "station/ui/logging.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/gui.h"
#include "platform/message_box.h"
#include "station/relay_globals.h"
#include "station/settings.h"
#include "station/ui/main_form.h"

std::string SrvLogFileName = "ITSLOG";
std::string CliLogFileName = "ITCLOG";
std::string DateParts[6];

namespace {

std::string DateTimeText(double now) {
    char buffer[32];
    return platform::FormatDateTime(now, buffer);
}

// The memo keeps at most 51 lines: a memo of more than 50 first loses lines 1 to 11, so the
// heading "LOG:" always stays on top.
void AppendMemoLine(const std::string& line) {
    // Lines that arrive before the window exists, or after its destructor has cleared Form1, are
    // dropped.
    if (Form1 == nullptr) return;
    QPlainTextEdit* memo = Form1->Memo1;
    QTextDocument* doc = memo->document();
    // With 51 blocks ("LOG:" and 50 lines), the selection runs from the start of block 1 to the
    // start of block 12, so 11 lines go and the append brings the count to 41; the memo thus
    // swings between 41 and 51 lines.
    if (doc->blockCount() > 50) {
        QTextCursor cursor(doc->findBlockByNumber(1));
        cursor.setPosition(doc->findBlockByNumber(12).position(), QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
    memo->appendPlainText(QString::fromStdString(line));
}

void MemoLine(const std::string& line) {
    // Off the GUI thread the lambda holds its own copy of the line, so the queued call still has
    // it after the caller returns.
    if (platform::IsGuiThread()) AppendMemoLine(line);
    else platform::RunOnGui([line] { AppendMemoLine(line); });
}

int LogLine(const std::string& text, const std::string& fileName, platform::CriticalSection& lock) {
    const std::string line = DateTimeText(platform::Now()) + ": " + text;
    if (MemoLogOn) MemoLine(line);
    // The lock covers only the file append, so the lines of two threads writing the same log are
    // appended one after the other.
    platform::CriticalSectionGuard guard(lock);
    AppendTextToFile(fileName, line + "\r\n");
    // The result is 1 whatever AppendTextToFile returned.
    return 1;
}

}  // namespace

int SrvLog(const std::string& text) { return LogLine(text, SrvLogFileName, SrvLogLock); }

int CliLog(const std::string& text) { return LogLine(text, CliLogFileName, CliLogLock); }

void MemoLog(const std::string& text) {
    if (!MemoLogOn) return;
    MemoLine(DateTimeText(platform::Now()) + ": " + text);
}

int64_t AppendTextToFile(const std::string& fileName, const std::string& text) {
    const int handle = platform::FileOpen(fileName, platform::ReadWrite);
    if (handle <= 0) {
        platform::ShowMessage("Ошибка открытия файла " + fileName);
        return -100;
    }
    int64_t written = -1;
    // Origin 2 is the file's end, so the text goes after the existing content; when that seek
    // fails, written stays -1 and the call also ends in the write message and -200.
    if (platform::FileSeek(handle, 0, 2) < 0) {
        platform::ShowMessage("Ошибка доступа к файлу " + fileName);
    } else {
        written = platform::FileWrite(handle, text.data(), static_cast<int>(text.size()));
    }
    int64_t result;
    // A short write also gives -200; a full one returns the end position after the write, the
    // file's new size.
    if (written == static_cast<int64_t>(text.size())) {
        result = platform::FileSeek(handle, 0, 2);
    } else {
        platform::ShowMessage("Ошибка записи  файла " + fileName);
        result = -200;
    }
    platform::FileClose(handle);
    return result;
}

int64_t FileSizeOf(const std::string& fileName) {
    const int handle = platform::FileOpen(fileName, platform::ReadOnly);
    if (handle <= 0) {
        platform::ShowMessage("File open error   " + fileName);
        return -100;
    }
    // A failing seek returns its own negative value, not -100.
    const int64_t size = platform::FileSeek(handle, 0, 2);
    if (size < 0) platform::ShowMessage("File access error   " + fileName);
    platform::FileClose(handle);
    return size;
}

std::string ReadBlockText(int fileHandle, int64_t offset, int count) {
    const std::string errorText = "Ошибка при чтении данных";
    char buffer[1000];
    // The buffer bounds the read, whatever the caller asks for.
    if (count < 0) count = 0;
    if (count > static_cast<int>(sizeof buffer)) count = sizeof buffer;
    // Finding the end leaves a file that is too short positioned there, so its read fails.
    if (offset >= 0 && platform::FileSeek(fileHandle, 0, 2) >= offset + count)
        platform::FileSeek(fileHandle, offset, 0);
    const int got = platform::FileRead(fileHandle, buffer, count);
    if (got != count) {
        platform::MessageBox(" Ошибка при чтении данных ", "File Error", platform::MsgButtons::OkCancel);
        return errorText;
    }
    // The text stops at the first zero byte among the count read: the bytes "AB", zero, "C" with
    // count 4 give "AB".
    size_t length = 0;
    while (length < static_cast<size_t>(count) && buffer[length] != '\0') ++length;
    return std::string(buffer, length);
}

// Pads with 70 spaces, then cuts to width: ("AB", 5) gives "AB   ", and a text longer than width
// is cut short.
std::string PadRight(const std::string& text, uint16_t width) {
    return (text + std::string(70, ' ')).substr(0, width);
}

std::string PadMaskText(const std::string& text, uint16_t width) { return PadRight(text, width); }

// Keeps the last two characters after a leading zero: 7 gives "07", 12 gives "12", 123 gives "23".
std::string TwoDigits(uint16_t n) {
    const std::string s = "0" + std::to_string(n);
    return s.substr(s.size() - 2);
}

void SplitNow() {
    const platform::DateTimeParts p = platform::DecodeDateTime(platform::Now());
    // The year goes through TwoDigits too, so only its last two digits are kept.
    const int parts[6] = {p.year, p.month, p.day, p.hour, p.minute, p.second};
    for (int i = 0; i < 6; ++i) DateParts[i] = TwoDigits(static_cast<uint16_t>(parts[i]));
}

// The absolute difference of two tick values: (5, 3) and (3, 5) both give 2.
uint32_t TickDiff(uint32_t a, uint32_t b) { return a > b ? a - b : b - a; }

// Each byte below 0x20, and 0x7F, becomes \x and two upper-case hex digits, a tab giving \x09;
// bytes from 0x80 up pass unchanged.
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
