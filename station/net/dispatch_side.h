// The command dispatch of both sides: what a handler knows of the side a command arrived on, the
// payload as the code table's rule read it, and the handlers of the dispatch table. Used by the
// dispatch files only (dispatch_*.cpp, server_dispatch.cpp, client_dispatch.cpp).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "station/net/command_codes.h"

// One side's connection and texts, for the length of one command.
struct DispatchSide {
    CommandReceiver Reader;          // ServerTcpReader or ClientTcpReader: its column of the table
    int Handle;                      // the server's connection; 0 on the client
    int (*Log)(const std::string&);  // SrvLog or CliLog
    const char* ReadPrefix;          // "SrvRead" / "CliRead"
    const char* FilePrefix;          // "Srv" / "CLI": the lines of a received file
    const char* FrameLogPrefix;      // "SRV" / "CLI": the frame's counts, always in the client log
    const char* OutOnCaption;        // MicBtn's caption once the peer has muted its audio
    int FinishSilences;              // slots of silence that end a reception
    // The payload's read: all count bytes, or the connection is closed; the bytes read. The client
    // waits for them on its socket; the server reads the command as its read events gathered it.
    std::function<int(uint8_t* buffer, int count)> Read;
    // The connection the command came on is still open.
    std::function<bool()> Open;
    // Ends that connection after a message that cannot be taken: the server closes it, the client
    // reconnects.
    std::function<void()> Drop;
};

// What the code table's rule read, in buffers of this command's own. Complete is false when the
// read fell short (it has closed the connection).
struct Payload {
    std::vector<uint8_t> Bytes;    // a fixed-length payload
    std::vector<uint8_t> Message;  // a length-prefixed text: the whole message as read, for its parser
    bool Complete = true;
};

using CommandHandler = void (*)(const DispatchSide& side, const Payload& payload);

// Takes the payload of the code that its table entry implies and runs the side's handler; a code
// the side does not handle keeps only its byte. An R_FILE frame is read by its handler, which
// checks its length first.
void Dispatch(const DispatchSide& side, uint8_t code);

// Handlers both sides share (dispatch_audio.cpp, dispatch_radio.cpp, dispatch_reports.cpp).
void ReceiveSound(const DispatchSide& side, const Payload& payload);
void ReceiveSilenceCommand(const DispatchSide& side, const Payload& payload);
void EndPeerTransmission(const DispatchSide& side, const Payload& payload);
void KeyOffRequest(const DispatchSide& side, const Payload& payload);
void OutOffRequest(const DispatchSide& side, const Payload& payload);
void OutOnRequest(const DispatchSide& side, const Payload& payload);
void F1Request(const DispatchSide& side, const Payload& payload);
void F2Request(const DispatchSide& side, const Payload& payload);
void F3Request(const DispatchSide& side, const Payload& payload);
void CallSignal(const DispatchSide& side, const Payload& payload);
void PeerKeyedOn(const DispatchSide& side, const Payload& payload);
void PeerKeyedOff(const DispatchSide& side, const Payload& payload);
void PeerReceives(const DispatchSide& side, const Payload& payload);
void PeerF1Done(const DispatchSide& side, const Payload& payload);
void PeerF2Done(const DispatchSide& side, const Payload& payload);
void PeerF3Done(const DispatchSide& side, const Payload& payload);
void PeerAudioOpen(const DispatchSide& side, const Payload& payload);
void PeerAudioMuted(const DispatchSide& side, const Payload& payload);
void PeerAdvPlayOn(const DispatchSide& side, const Payload& payload);
void PeerAdvPlayOff(const DispatchSide& side, const Payload& payload);
void ReceiveFile(const DispatchSide& side, const Payload& payload);  // dispatch_file.cpp

// The server's own (server_dispatch.cpp).
void SrvKeyOnRequest(const DispatchSide& side, const Payload& payload);
void SrvAnswerPing(const DispatchSide& side, const Payload& payload);
void SrvFileName(const DispatchSide& side, const Payload& payload);
void SrvRelayShMsg(const DispatchSide& side, const Payload& payload);

// The client's own (client_dispatch.cpp).
void CliKeyOnRequest(const DispatchSide& side, const Payload& payload);
void CliPingAnswered(const DispatchSide& side, const Payload& payload);
void CliShMsg(const DispatchSide& side, const Payload& payload);
void CliServerAddress(const DispatchSide& side, const Payload& payload);
