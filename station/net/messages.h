// Builders and parsers of the command messages that carry more than a code and a fixed block.
// Builders return the whole message, command byte first, or an empty vector when the input
// cannot be laid out. Parsers take bytes from a peer: they check every length before they read
// and return nothing for input that is short or does not fit the layout.
// Texts are raw single-byte characters; a text in a payload has a length byte in front.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The login fields as a reader takes them; a zero byte ends the text early, so either may be
// shorter than its field.
struct NicpassFields {
    std::string Nick;
    std::string Password;
};

// NICPASS and UdpHello, 19 bytes: [75][nick 3][password 8][four blanks][nick 3].
// Empty unless the nick has exactly 3 and the password exactly 8 characters.
std::vector<uint8_t> BuildNicpass(std::string_view nick, std::string_view password);
std::vector<uint8_t> BuildUdpHello(std::string_view nick, std::string_view password);

// A whole NICPASS message as the server's login gathers it: the code byte 75 and 18 bytes after
// it, which are read as a text ending at the first zero byte; its characters 1 to 3 are the nick,
// 4 to 11 the password. Needs all 19 bytes.
std::optional<NicpassFields> ParseNicpass(const uint8_t* message, size_t size);
// A hello datagram: exactly 19 bytes; bytes 4 to 11 are the password, bytes 1 to 3 the nick,
// and a zero byte anywhere below offset 12 ends the text there.
std::optional<NicpassFields> ParseUdpHello(const uint8_t* datagram, size_t size);

// R_IP: [233][L][address, L characters].
std::vector<uint8_t> BuildRIp(std::string_view address);
std::optional<std::string> ParseRIp(const uint8_t* message, size_t size);

// SH_MSG: [232][L][text].
std::vector<uint8_t> BuildShMsg(std::string_view text);
std::optional<std::string> ParseShMsg(const uint8_t* message, size_t size);

// R_ADV_ON: [130][interval in settings minutes].
std::vector<uint8_t> BuildRAdvOn(uint8_t interval);
// A datagram of exactly 2 bytes starting with 130; gives the interval.
std::optional<uint8_t> ParseRAdvOn(const uint8_t* datagram, size_t size);

// R_FILE: [231][N: int32 little-endian = L + 1 + D][L][name, L bytes][data, D bytes].
struct RFileContent {
    std::string Name;           // cut at the first zero byte of its L bytes
    std::vector<uint8_t> Data;  // the D bytes after the name
};
// Empty when the name is longer than 255 characters or N would exceed FileFrameMaxLength.
std::vector<uint8_t> BuildRFile(std::string_view name, std::span<const uint8_t> data);
// The 4 bytes of N (little-endian, signed) as sent, whatever their value.
int32_t RFileLengthValue(const uint8_t* field);
// The 4 bytes of N as a TCP reader takes them after the code byte: nothing when fewer than
// 4 bytes are given or N lies outside 1..FileFrameMaxLength (the reader's buffer).
std::optional<int32_t> ParseRFileLength(const uint8_t* field, size_t size);
// The bytes that follow the N field, as far as they arrived: [L][name][data]. Nothing when
// the length byte or the name is cut off; the data are whatever follows the name.
std::optional<RFileContent> ParseRFileBody(const uint8_t* body, size_t size);
