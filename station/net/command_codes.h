// The command codes of the station's message format: a command byte followed by the payload
// that the code implies. TCP, UDP, recording files and the in-memory command streams all take
// their codes and payload lengths from this one table.
#pragma once

#include <cstddef>
#include <cstdint>

// One 40 ms GSM 6.10 block of 320 samples; the format carries no block size, so both
// stations must use the same codec.
constexpr int SoundBlockSize = 65;

constexpr uint8_t R_SOUND = 1;
constexpr uint8_t R_SILENCE = 2;
constexpr uint8_t R_SILENCE_N = 3;  // reserved: nothing sends it, nothing handles it
constexpr uint8_t R_SOUND_LAST = 4;
constexpr uint8_t R_COMMAND_ABON_PTT_ON = 12;
constexpr uint8_t R_COMMAND_ABON_PTT_OFF = 13;
constexpr uint8_t R_COMMAND_OUT_OFF = 14;
constexpr uint8_t R_COMMAND_OUT_ON = 15;
constexpr uint8_t R_COMMAND_ABON_PTT_ON_OK = 19;
constexpr uint8_t R_COMMAND_ABON_PTT_OFF_OK = 20;
constexpr uint8_t R_COMMAND_ABON_RX_ON = 21;
constexpr uint8_t R_COMMAND_F1 = 23;
constexpr uint8_t R_COMMAND_F2 = 24;
constexpr uint8_t R_COMMAND_F3 = 25;
constexpr uint8_t R_COMMAND_F1_OK = 26;
constexpr uint8_t R_COMMAND_F2_OK = 27;
constexpr uint8_t R_COMMAND_F3_OK = 28;
constexpr uint8_t R_COMMAND_OUT_OFF_OK = 29;
constexpr uint8_t R_COMMAND_OUT_ON_OK = 30;
constexpr uint8_t R_COMMAND_CALL = 31;
constexpr uint8_t R_PING = 70;
constexpr uint8_t R_PING_OK = 71;
constexpr uint8_t NICPASS = 75;
constexpr uint8_t R_PASSWORD_OK = 76;
constexpr uint8_t R_PASSWORD_BAD = 77;
constexpr uint8_t R_ADV_ON = 130;
constexpr uint8_t R_ADV_OFF = 131;
constexpr uint8_t R_ADV_PLAY_ON = 132;
constexpr uint8_t R_ADV_PLAY_OFF = 133;
constexpr uint8_t R_FILE_NAME = 230;
constexpr uint8_t R_FILE = 231;
constexpr uint8_t SH_MSG = 232;
constexpr uint8_t R_IP = 233;
constexpr uint8_t R_FINISH = 255;

// How the payload after the command byte is measured.
enum class PayloadRule : uint8_t {
    None,        // the command byte alone
    Fixed,       // PayloadLength bytes
    LengthByte,  // one length byte L, then L bytes
    FileFrame,   // a 32-bit little-endian length N, then N bytes
};

// The readers that handle a code; every other code is ignored there (only its byte is taken).
// Each is one bit of CommandInfo::Receivers.
enum class CommandReceiver : uint8_t {
    ServerTcpReader = 1 << 0,
    ClientTcpReader = 1 << 1,
    ServerUdpThread = 1 << 2,  // with the link up
    ClientUdpThread = 1 << 3,  // with the link up
    RFilePlayer = 1 << 4,
    RecBufferReplay = 1 << 5,  // any other code ends the replay
};

struct CommandInfo {
    uint8_t Code;
    const char* Name;
    PayloadRule Rule;
    int PayloadLength;   // for PayloadRule::Fixed; 0 otherwise
    uint8_t Receivers;   // CommandReceiver bits of the readers that handle the code
};

// The entry of a code, or nullptr for a code outside the table.
const CommandInfo* FindCommand(uint8_t code);

// Every entry, in code order.
const CommandInfo* CommandTable(size_t& count);

// Whether the given reader handles the code.
bool ReceiverHandles(CommandReceiver receiver, uint8_t code);

// Length of the whole message (command byte included) that starts at data[0], from the first
// size bytes: > 0 the length; 0 when more bytes are needed to know it; -1 when the code is
// outside the table or an R_FILE length N lies outside 1..FileFrameMaxLength.
long MessageLength(const uint8_t* data, size_t size);
