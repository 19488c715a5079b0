/*
 * Holds the one table of command codes, with each code's name, payload rule and a bit mask of the
 * readers that handle it. A 256-slot index maps a code byte straight to its entry. The index is
 * built on the first lookup, and FindCommand, ReceiverHandles and MessageLength all go through it.
 * MessageLength turns an entry's rule into the length of a whole message.
 */
#include "station/net/command_codes.h"

#include <array>
#include <iterator>
#include <optional>

#include "station/net/message_limits.h"
#include "station/net/messages.h"

namespace {

// CommandReceiver is an enum class with no operator|, so each bit is taken as a plain uint8_t to
// combine masks in constant expressions.
constexpr uint8_t ServerTcpReader = uint8_t(CommandReceiver::ServerTcpReader);
constexpr uint8_t ClientTcpReader = uint8_t(CommandReceiver::ClientTcpReader);
constexpr uint8_t ServerUdpThread = uint8_t(CommandReceiver::ServerUdpThread);
constexpr uint8_t ClientUdpThread = uint8_t(CommandReceiver::ClientUdpThread);
constexpr uint8_t RFilePlayer = uint8_t(CommandReceiver::RFilePlayer);
constexpr uint8_t RecBufferReplay = uint8_t(CommandReceiver::RecBufferReplay);

constexpr uint8_t TcpBoth = ServerTcpReader | ClientTcpReader;
// Every live audio carrier except RecBufferReplay; R_SOUND and R_SILENCE add that bit, while
// R_SOUND_LAST does not.
constexpr uint8_t Audio = TcpBoth | ServerUdpThread | ClientUdpThread | RFilePlayer;

// A Receivers value of 0 keeps a code measurable by MessageLength while no reader dispatches it.
constexpr CommandInfo Commands[] = {
    {R_SOUND, "R_SOUND", PayloadRule::Fixed, SoundBlockSize, Audio | RecBufferReplay},
    {R_SILENCE, "R_SILENCE", PayloadRule::None, 0, Audio | RecBufferReplay},
    {R_SILENCE_N, "R_SILENCE_N", PayloadRule::Fixed, 2, 0},
    {R_SOUND_LAST, "R_SOUND_LAST", PayloadRule::Fixed, SoundBlockSize, Audio},
    {R_COMMAND_ABON_PTT_ON, "R_COMMAND_ABON_PTT_ON", PayloadRule::None, 0, TcpBoth},
    {R_COMMAND_ABON_PTT_OFF, "R_COMMAND_ABON_PTT_OFF", PayloadRule::None, 0, TcpBoth},
    {R_COMMAND_OUT_OFF, "R_COMMAND_OUT_OFF", PayloadRule::None, 0, TcpBoth},
    {R_COMMAND_OUT_ON, "R_COMMAND_OUT_ON", PayloadRule::None, 0, TcpBoth},
    {R_COMMAND_ABON_PTT_ON_OK, "R_COMMAND_ABON_PTT_ON_OK", PayloadRule::None, 0, TcpBoth},
    {R_COMMAND_ABON_PTT_OFF_OK, "R_COMMAND_ABON_PTT_OFF_OK", PayloadRule::None, 0, TcpBoth},
    {R_COMMAND_ABON_RX_ON, "R_COMMAND_ABON_RX_ON", PayloadRule::None, 0, TcpBoth},
    {R_COMMAND_F1, "R_COMMAND_F1", PayloadRule::None, 0, TcpBoth},
    {R_COMMAND_F2, "R_COMMAND_F2", PayloadRule::None, 0, TcpBoth},
    {R_COMMAND_F3, "R_COMMAND_F3", PayloadRule::None, 0, TcpBoth},
    {R_COMMAND_F1_OK, "R_COMMAND_F1_OK", PayloadRule::None, 0, TcpBoth},
    {R_COMMAND_F2_OK, "R_COMMAND_F2_OK", PayloadRule::None, 0, TcpBoth},
    {R_COMMAND_F3_OK, "R_COMMAND_F3_OK", PayloadRule::None, 0, TcpBoth},
    {R_COMMAND_OUT_OFF_OK, "R_COMMAND_OUT_OFF_OK", PayloadRule::None, 0, TcpBoth},
    {R_COMMAND_OUT_ON_OK, "R_COMMAND_OUT_ON_OK", PayloadRule::None, 0, TcpBoth},
    {R_COMMAND_CALL, "R_COMMAND_CALL", PayloadRule::None, 0, TcpBoth},
    {R_PING, "R_PING", PayloadRule::None, 0, ServerTcpReader | ServerUdpThread},
    {R_PING_OK, "R_PING_OK", PayloadRule::None, 0, ClientTcpReader},
    {NICPASS, "NICPASS", PayloadRule::Fixed, NicpassPayloadSize, ServerTcpReader},
    // The client takes 76 and 77 only as the first answer byte of its login, outside the
    // command stream, so no reader lists them.
    {R_PASSWORD_OK, "R_PASSWORD_OK", PayloadRule::None, 0, 0},
    {R_PASSWORD_BAD, "R_PASSWORD_BAD", PayloadRule::None, 0, 0},
    {R_ADV_ON, "R_ADV_ON", PayloadRule::Fixed, 1, ServerUdpThread | ClientUdpThread},
    {R_ADV_OFF, "R_ADV_OFF", PayloadRule::None, 0, ServerUdpThread | ClientUdpThread},
    {R_ADV_PLAY_ON, "R_ADV_PLAY_ON", PayloadRule::None, 0, TcpBoth},
    {R_ADV_PLAY_OFF, "R_ADV_PLAY_OFF", PayloadRule::None, 0, TcpBoth},
    {R_FILE_NAME, "R_FILE_NAME", PayloadRule::LengthByte, 0, ServerTcpReader},
    {R_FILE, "R_FILE", PayloadRule::FileFrame, 0, TcpBoth},
    {SH_MSG, "SH_MSG", PayloadRule::LengthByte, 0, TcpBoth},
    {R_IP, "R_IP", PayloadRule::LengthByte, 0, ClientTcpReader},
    {R_FINISH, "R_FINISH", PayloadRule::None, 0,
     TcpBoth | ServerUdpThread | ClientUdpThread | RFilePlayer | RecBufferReplay},
};

// Direct lookup by code, built once from the table above.
struct CodeIndex {
    // Indexed by the code byte itself, so every uint8_t is in range; codes outside the table stay
    // nullptr.
    std::array<const CommandInfo*, 256> Entries{};
    CodeIndex() {
        // A code listed twice would keep its last entry.
        for (const auto& info : Commands) Entries[info.Code] = &info;
    }
};

const CodeIndex& Index() {
    // Built on the first call; C++ runs a function-local static's initialization once, even across
    // threads.
    static const CodeIndex index;
    return index;
}

}  // namespace

const CommandInfo* FindCommand(uint8_t code) { return Index().Entries[code]; }

const CommandInfo* CommandTable(size_t& count) {
    count = std::size(Commands);
    return Commands;
}

bool ReceiverHandles(CommandReceiver receiver, uint8_t code) {
    const CommandInfo* info = FindCommand(code);
    // A code outside the table is handled by no reader.
    return info != nullptr && (info->Receivers & uint8_t(receiver)) != 0;
}

long MessageLength(const uint8_t* data, size_t size) {
    if (data == nullptr || size < 1) return 0;
    const CommandInfo* info = FindCommand(data[0]);
    if (info == nullptr) return -1;
    switch (info->Rule) {
        case PayloadRule::None:
            return 1;
        case PayloadRule::Fixed:
            // For R_SOUND this is 1 + 65 = 66, returned even when size is smaller; comparing it
            // with size is the caller's part.
            return 1 + info->PayloadLength;
        case PayloadRule::LengthByte:
            if (size < 2) return 0;
            // A length byte of 10 gives 2 + 10 = 12; a length byte of 0 gives 2.
            return 2 + data[1];
        case PayloadRule::FileFrame: {
            if (size < 5) return 0;
            const std::optional<int32_t> n = ParseRFileLength(data + 1, size - 1);
            // The 5 is the command byte plus the 4-byte length field; an N of 100 gives 105.
            return n ? 5 + long(*n) : -1;
        }
    }
    return -1;
}
