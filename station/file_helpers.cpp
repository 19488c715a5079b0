/*
 * Small file routines that return the station's codes and tell the user about failures.
 * AppendTextToFileQuiet opens an existing file, seeks to its end, writes the text and returns the
 * position of the end, or -100 or -200, gathering its messages in errorText one per line.
 * ShowFileErrors turns each line into its own box, and AppendTextToFile joins the two. FileSizeOf
 * and ReadBlockText show their messages at once.
 */
#include "station/file_helpers.h"

#include "platform/files.h"
#include "platform/message_box.h"

int64_t AppendTextToFileQuiet(const std::string& fileName, const std::string& text,
                              std::string& errorText) {
    errorText.clear();
    const int handle = platform::FileOpen(fileName, platform::ReadWrite);
    // A handle of 0 counts as a failure too.
    if (handle <= 0) {
        errorText = "Ошибка открытия файла " + fileName;
        return -100;
    }
    int64_t written = -1;
    if (platform::FileSeek(handle, 0, 2) < 0) {
        errorText = "Ошибка доступа к файлу " + fileName;
    } else {
        written = platform::FileWrite(handle, text.data(), static_cast<int>(text.size()));
    }
    int64_t result;
    // A failed seek leaves written at -1, which never equals a size, so both messages are
    // reported; an empty text with a good seek still returns the size.
    if (written == static_cast<int64_t>(text.size())) {
        result = platform::FileSeek(handle, 0, 2);
    } else {
        // A failed seek is reported first; the failed write follows it, as two boxes.
        if (!errorText.empty()) errorText += '\n';
        errorText += "Ошибка записи  файла " + fileName;
        // The handle is closed on this path as well, before the code returns.
        result = -200;
    }
    platform::FileClose(handle);
    return result;
}

void ShowFileErrors(const std::string& lines, bool wait) {
    size_t start = 0;
    // An empty errorText shows no box, and a trailing newline leaves no empty box, since start
    // then reaches the end.
    while (start < lines.size()) {
        const size_t end = lines.find('\n', start);
        const std::string line = lines.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (wait) platform::ShowMessage(line);
        else platform::ShowMessageNoWait(line);
        if (end == std::string::npos) break;
        start = end + 1;
    }
}

int64_t AppendTextToFile(const std::string& fileName, const std::string& text) {
    std::string errorText;
    const int64_t result = AppendTextToFileQuiet(fileName, text, errorText);
    ShowFileErrors(errorText);
    return result;
}

int64_t FileSizeOf(const std::string& fileName) {
    const int handle = platform::FileOpen(fileName, platform::ReadOnly);
    if (handle <= 0) {
        platform::ShowMessage("File open error   " + fileName);
        return -100;
    }
    // A negative size is shown and still returned, so callers see it as the result.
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
    // A short read is reported and returns the message text itself, not an empty string.
    if (got != count) {
        platform::MessageBox(" Ошибка при чтении данных ", "File Error", platform::MsgButtons::OkCancel);
        return errorText;
    }
    size_t length = 0;
    while (length < static_cast<size_t>(count) && buffer[length] != '\0') ++length;
    return std::string(buffer, length);
}
