// The dispatch table of both TCP readers: for each code the server's and the client's handler.
// Which codes a reader takes and how their payloads are measured come from the code table of
// commands.h; this table only names what each side does with them.
#include <array>

#include "station/net/commands.h"
#include "station/net/dispatch_side.h"

namespace {

struct DispatchEntry {
    uint8_t Code;
    CommandHandler Server;
    CommandHandler Client;
};

// NICPASS is the server's login, taken by its read event before any dispatch.
constexpr DispatchEntry Entries[] = {
    {R_SOUND, ReceiveSound, ReceiveSound},
    {R_SILENCE, ReceiveSilenceCommand, ReceiveSilenceCommand},
    {R_SOUND_LAST, ReceiveSound, ReceiveSound},
    {R_COMMAND_ABON_PTT_ON, SrvKeyOnRequest, CliKeyOnRequest},
    {R_COMMAND_ABON_PTT_OFF, KeyOffRequest, KeyOffRequest},
    {R_COMMAND_OUT_OFF, OutOffRequest, OutOffRequest},
    {R_COMMAND_OUT_ON, OutOnRequest, OutOnRequest},
    {R_COMMAND_ABON_PTT_ON_OK, PeerKeyedOn, PeerKeyedOn},
    {R_COMMAND_ABON_PTT_OFF_OK, PeerKeyedOff, PeerKeyedOff},
    {R_COMMAND_ABON_RX_ON, PeerReceives, PeerReceives},
    {R_COMMAND_F1, F1Request, F1Request},
    {R_COMMAND_F2, F2Request, F2Request},
    {R_COMMAND_F3, F3Request, F3Request},
    {R_COMMAND_F1_OK, PeerF1Done, PeerF1Done},
    {R_COMMAND_F2_OK, PeerF2Done, PeerF2Done},
    {R_COMMAND_F3_OK, PeerF3Done, PeerF3Done},
    {R_COMMAND_OUT_OFF_OK, PeerAudioOpen, PeerAudioOpen},
    {R_COMMAND_OUT_ON_OK, PeerAudioMuted, PeerAudioMuted},
    {R_COMMAND_CALL, CallSignal, CallSignal},
    {R_PING, SrvAnswerPing, nullptr},
    {R_PING_OK, nullptr, CliPingAnswered},
    {R_ADV_PLAY_ON, PeerAdvPlayOn, PeerAdvPlayOn},
    {R_ADV_PLAY_OFF, PeerAdvPlayOff, PeerAdvPlayOff},
    {R_FILE_NAME, SrvFileName, nullptr},
    {R_FILE, ReceiveFile, ReceiveFile},
    {SH_MSG, SrvRelayShMsg, CliShMsg},
    {R_IP, nullptr, CliServerAddress},
    {R_FINISH, EndPeerTransmission, EndPeerTransmission},
};

struct HandlerIndex {
    std::array<const DispatchEntry*, 256> ByCode{};
    HandlerIndex() {
        for (const DispatchEntry& entry : Entries) ByCode[entry.Code] = &entry;
    }
};

CommandHandler HandlerOf(CommandReceiver reader, uint8_t code) {
    static const HandlerIndex index;
    const DispatchEntry* entry = index.ByCode[code];
    if (entry == nullptr) return nullptr;
    return reader == CommandReceiver::ServerTcpReader ? entry->Server : entry->Client;
}

// Reads count bytes more onto bytes; false when fewer came.
bool ReadMore(const DispatchSide& side, std::vector<uint8_t>& bytes, Payload& payload, int count) {
    const size_t start = bytes.size();
    bytes.resize(start + size_t(count));
    const int got = count > 0 ? side.Read(bytes.data() + start, count) : 0;
    bytes.resize(start + size_t(got > 0 ? got : 0));
    payload.Complete = got == count;
    return payload.Complete;
}

Payload ReadPayload(const CommandInfo& info, const DispatchSide& side) {
    Payload payload;
    switch (info.Rule) {
    case PayloadRule::None:
    case PayloadRule::FileFrame:
        break;
    case PayloadRule::Fixed:
        ReadMore(side, payload.Bytes, payload, info.PayloadLength);
        break;
    case PayloadRule::LengthByte:
        payload.Message.push_back(info.Code);
        if (ReadMore(side, payload.Message, payload, 1)) ReadMore(side, payload.Message, payload, payload.Message[1]);
        break;
    }
    return payload;
}

}  // namespace

void Dispatch(const DispatchSide& side, uint8_t code) {
    if (!ReceiverHandles(side.Reader, code)) return;
    const CommandHandler handler = HandlerOf(side.Reader, code);
    if (handler == nullptr) return;
    handler(side, ReadPayload(*FindCommand(code), side));
}
