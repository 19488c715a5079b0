// Text files that the programs read (language texts, licence texts): UTF-8 with an optional
// byte-order mark, or Windows-1251 when the bytes are not valid UTF-8; CR LF, LF or CR line ends.
#pragma once

#include <string>
#include <vector>

// The bytes of a text file as UTF-8, the byte-order mark removed.
std::string DecodeTextBytes(const std::string& bytes);

// True when the bytes are well-formed UTF-8 (no overlong forms, no surrogates, at most U+10FFFF).
bool IsValidUtf8(const std::string& bytes);

// Windows-1251 bytes as UTF-8.
std::string Cp1251ToUtf8(const std::string& bytes);

// Lines split at CR LF, LF or a lone CR; a line break at the very end adds no empty line,
// so an empty text has no lines.
std::vector<std::string> SplitTextLines(const std::string& text);

// Reads and decodes a whole file; false when it cannot be read.
bool ReadTextFile(const std::string& path, std::string& utf8Text);
