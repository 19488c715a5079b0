// Messages of the server's connections gathered across read events: each read event takes what is
// waiting of the message in progress and no more, so a slow or silent peer never holds the GUI
// thread, and bytes behind the message stay in the socket for the next event. Within IoTimeLimit
// of its code byte the whole message must be there. GUI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "platform/net/tcp_connection.h"

// The length of the whole message (code byte included) from its first size bytes: > 0 the
// length; 0 when more bytes are needed to know it; < 0 when it cannot be known, so the bytes so
// far are all the message there is.
using MessageLengthRule = long (*)(const uint8_t* data, size_t size);

enum class GatherState {
    None,      // the connection has no message in progress
    Waiting,   // more bytes are to come
    Whole,     // the message is there (or its length cannot be known)
    CutShort,  // the peer closed, the connection failed, or the time limit passed
};

struct GatherStep {
    GatherState State = GatherState::None;
    std::vector<uint8_t> Bytes;  // the message, code byte first, once it is Whole or CutShort
};

class FrameGather {
public:
    explicit FrameGather(MessageLengthRule length) : length_(length) {}

    // The code byte just taken from the connection starts its message; what is waiting of the rest
    // is taken at once, as Continue does.
    GatherStep Begin(const platform::net::TcpConnectionPtr& socket, uint8_t code);
    // A read event of the connection: its message takes what is waiting. A message that is Whole
    // or CutShort is handed out and forgotten.
    GatherStep Continue(const platform::net::TcpConnectionPtr& socket);
    // Hands out every message whose time limit has passed, by socket handle.
    std::vector<std::pair<int, std::vector<uint8_t>>> TakeLate();
    // Hands out the message of a connection that has gone; State None when it had none.
    GatherStep TakeClosed(int socketHandle);

private:
    struct Pending {
        double start = 0;  // when its code byte was taken
        std::vector<uint8_t> bytes;
    };

    const MessageLengthRule length_;
    std::map<int, Pending> pending_;
};
