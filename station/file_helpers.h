// Small file routines with the station's return codes and its messages about files.
#pragma once

#include <cstdint>
#include <string>

// Appends to an existing file: its new size, -100 when it cannot be opened, -200 when the write fails.
int64_t AppendTextToFile(const std::string& fileName, const std::string& text);
// As AppendTextToFile, but the message for the user is returned in errorText instead of shown, so
// that a caller holding a lock can show it after releasing the lock.
int64_t AppendTextToFileQuiet(const std::string& fileName, const std::string& text,
                              std::string& errorText);
// Shows each line of such an errorText in its own box, as AppendTextToFile would have; without
// wait, in boxes that nobody waits for (platform::ShowMessageNoWait).
void ShowFileErrors(const std::string& lines, bool wait = true);
int64_t FileSizeOf(const std::string& fileName);
// Reads count (at most 1000) bytes at offset of an open file as a text, up to a zero byte.
std::string ReadBlockText(int fileHandle, int64_t offset, int count);
