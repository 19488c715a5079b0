/*
 * Lays out and reads the link's variable-length messages byte by byte. Builders refuse input that
 * cannot fit and return an empty vector. Parsers check the code byte and every length against the
 * given size before they copy anything. Shared helpers handle the [code][L][text] layout of R_IP
 * and SH_MSG, and texts read from peers stop at their first zero byte.
 */
#include "station/net/messages.h"

#include <algorithm>

#include "station/net/command_codes.h"
#include "station/net/message_limits.h"

namespace {

constexpr size_t NicpassTextEnd = 12;  // a hello's text: offsets 0..11
constexpr size_t RFileHeaderSize = 5;  // code byte and N

// Peers send texts without a terminator, but readers stop a text at a zero byte.
std::string TextToFirstZero(const uint8_t* bytes, size_t size) {
    const uint8_t* end = std::find(bytes, bytes + size, uint8_t{0});
    return std::string(reinterpret_cast<const char*>(bytes), size_t(end - bytes));
}

std::string Characters(const std::string& text, size_t first, size_t count) {
    // A start past the end gives an empty string instead of letting substr throw. A short text
    // gives fewer characters: "AB" read from 1 for 3 gives "B".
    return first < text.size() ? text.substr(first, count) : std::string();
}

void Append(std::vector<uint8_t>& out, std::string_view text) {
    out.insert(out.end(), text.begin(), text.end());
}

std::vector<uint8_t> BuildLengthPrefixed(uint8_t code, std::string_view text) {
    // L must fit its single byte, so the text may hold at most 255 characters.
    if (text.size() > size_t(MaxPayloadText)) return {};
    std::vector<uint8_t> message;
    message.reserve(2 + text.size());
    message.push_back(code);
    message.push_back(uint8_t(text.size()));
    Append(message, text);
    return message;
}

std::optional<std::string> ParseLengthPrefixed(uint8_t code, const uint8_t* message, size_t size) {
    if (message == nullptr || size < 2 || message[0] != code) return std::nullopt;
    const size_t length = message[1];
    // size is at least 2 here, so size - 2 cannot wrap. Bytes beyond the L characters of text are
    // ignored.
    if (size - 2 < length) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(message + 2), length);
}

}  // namespace

std::vector<uint8_t> BuildNicpass(std::string_view nick, std::string_view password) {
    // A nick or password of any other length would shift every field after it, so the message is
    // refused.
    if (nick.size() != size_t(StationNicLength) || password.size() != size_t(StationPasswordLength))
        return {};
    std::vector<uint8_t> message;
    message.reserve(NicpassMessageSize);
    message.push_back(NICPASS);
    Append(message, nick);
    Append(message, password);
    // Four blanks stand between the password and the repeated nick, giving 1+3+8+4+3 = 19 bytes.
    Append(message, "    ");
    Append(message, nick);
    return message;
}

std::vector<uint8_t> BuildUdpHello(std::string_view nick, std::string_view password) {
    return BuildNicpass(nick, password);
}

std::optional<NicpassFields> ParseNicpass(const uint8_t* message, size_t size) {
    if (message == nullptr || size < size_t(NicpassMessageSize) || message[0] != NICPASS)
        return std::nullopt;
    // The 18 payload bytes are read as one text, so a zero byte inside the nick cuts both fields
    // short.
    const std::string text = TextToFirstZero(message + 1, NicpassPayloadSize);
    return NicpassFields{Characters(text, 0, StationNicLength),
                         Characters(text, StationNicLength, StationPasswordLength)};
}

std::optional<NicpassFields> ParseUdpHello(const uint8_t* datagram, size_t size) {
    // Only the length marks a hello; its code byte is not consulted.
    if (datagram == nullptr || size != size_t(NicpassMessageSize)) return std::nullopt;
    // Here the text starts at the code byte, so the nick is characters 1 to 3 and the password 4
    // to 11; bytes 12 to 18 are never read.
    const std::string text = TextToFirstZero(datagram, NicpassTextEnd);
    return NicpassFields{Characters(text, 1, StationNicLength),
                         Characters(text, 1 + StationNicLength, StationPasswordLength)};
}

std::vector<uint8_t> BuildRIp(std::string_view address) { return BuildLengthPrefixed(R_IP, address); }

std::optional<std::string> ParseRIp(const uint8_t* message, size_t size) {
    return ParseLengthPrefixed(R_IP, message, size);
}

std::vector<uint8_t> BuildShMsg(std::string_view text) { return BuildLengthPrefixed(SH_MSG, text); }

std::optional<std::string> ParseShMsg(const uint8_t* message, size_t size) {
    return ParseLengthPrefixed(SH_MSG, message, size);
}

std::vector<uint8_t> BuildRAdvOn(uint8_t interval) { return {R_ADV_ON, interval}; }

std::optional<uint8_t> ParseRAdvOn(const uint8_t* datagram, size_t size) {
    if (datagram == nullptr || size != 2 || datagram[0] != R_ADV_ON) return std::nullopt;
    return datagram[1];
}

std::vector<uint8_t> BuildRFile(std::string_view name, std::span<const uint8_t> data) {
    if (name.size() > size_t(MaxPayloadText)) return {};
    // N counts the length byte, the name and the data. Example: a 7-character name with 100 data
    // bytes gives N = 108 and a 113-byte message.
    const long long n = 1 + static_cast<long long>(name.size()) + static_cast<long long>(data.size());
    if (n > FileFrameMaxLength) return {};
    std::vector<uint8_t> message;
    message.reserve(RFileHeaderSize + size_t(n));
    message.push_back(R_FILE);
    // N goes out lowest byte first, so 108 is sent as 108, 0, 0, 0.
    for (int shift = 0; shift < 32; shift += 8) message.push_back(uint8_t(uint32_t(n) >> shift));
    message.push_back(uint8_t(name.size()));
    Append(message, name);
    message.insert(message.end(), data.begin(), data.end());
    return message;
}

int32_t RFileLengthValue(const uint8_t* field) {
    const uint32_t raw = uint32_t(field[0]) | uint32_t(field[1]) << 8 | uint32_t(field[2]) << 16 |
                         uint32_t(field[3]) << 24;
    // The bytes are reinterpreted as signed, so a top byte of 0x80 or more gives a negative N.
    return static_cast<int32_t>(raw);
}

std::optional<int32_t> ParseRFileLength(const uint8_t* field, size_t size) {
    if (field == nullptr || size < 4) return std::nullopt;
    const int32_t n = RFileLengthValue(field);
    // Zero and negative values are refused, along with anything larger than a receiver's buffer.
    if (n < 1 || n > FileFrameMaxLength) return std::nullopt;
    return n;
}

std::optional<RFileContent> ParseRFileBody(const uint8_t* body, size_t size) {
    if (body == nullptr || size < 1) return std::nullopt;
    const size_t nameLength = body[0];
    // size is at least 1 here. A name cut off by the end refuses the body, while missing data only
    // shortens Data.
    if (size - 1 < nameLength) return std::nullopt;
    RFileContent content;
    // Only the name's characters before a zero byte are kept, but the data still start after all L
    // bytes.
    content.Name = TextToFirstZero(body + 1, nameLength);
    content.Data.assign(body + 1 + nameLength, body + size);
    return content;
}
