// Size limits of the command messages, shared by the senders and the readers of every carrier.
#pragma once

#include <cstddef>

// The working buffer of a TCP send and the receive buffer of a TCP read handler.
constexpr int MessageBufferSize = 114688;
// Kept free in the send buffer: a message may be at most MessageBufferSize - 64 bytes long.
constexpr int MessageReserve = 64;
constexpr int MaxMessageLength = MessageBufferSize - MessageReserve;
// The most a TCP connection holds queued for a peer that reads slower than the station sends:
// room for a largest message (the announcement file) still going out and another behind it, so
// one file and the commands that follow it never count as a failed send, while a peer that stops
// reading costs the station no more than this much memory.
constexpr int OutgoingQueueLimit = 2 * MessageBufferSize;

// The largest R_FILE length N a receiver takes: the N bytes must fit its receive buffer.
constexpr int FileFrameMaxLength = MessageBufferSize;
// A whole R_FILE message is sent only when it is shorter than this.
constexpr int FileMessageSendLimit = 114510;
// The own announcement file is expected to stay within this size.
constexpr int OwnAdvFileMaxSize = 114500;

// One length byte in front of every text in a payload.
constexpr int MaxPayloadText = 255;

// A UDP receive thread reads at most this much of one datagram.
constexpr int UdpDatagramReadSize = 65555;

// The login message and the UDP hello: code, nick, password, four blanks, nick again.
constexpr int NicpassMessageSize = 19;
constexpr int NicpassPayloadSize = NicpassMessageSize - 1;
constexpr int StationNicLength = 3;
constexpr int StationPasswordLength = 8;

