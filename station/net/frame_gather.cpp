/*
 * Keeps, per socket handle, the bytes of one message in progress with the time its code byte
 * arrived. Begin starts an entry and Continue extends it: the length rule is asked how long the
 * message is, and only that much is read, one byte at a time while the length is still unknown. A
 * message that is whole or cut short leaves the map when it is handed out. TakeLate collects
 * messages that outlived IoTimeLimit, and TakeClosed collects those of connections that went away.
 */
#include "station/net/frame_gather.h"

#include <string>

#include "platform/clock.h"
#include "station/log.h"
#include "station/net/tcp_transport.h"
#include "station/settings.h"

using platform::net::SocketError;
using platform::net::TcpConnectionPtr;

GatherStep FrameGather::Begin(const TcpConnectionPtr& socket, uint8_t code) {
    // operator[] creates the entry, or restarts a message still in progress on this handle with
    // the new code byte.
    Pending& message = pending_[socket->SocketHandle()];
    message.start = platform::MonotonicNow();
    message.bytes.assign(1, code);
    return Continue(socket);
}

GatherStep FrameGather::Continue(const TcpConnectionPtr& socket) {
    const int handle = socket->SocketHandle();
    const auto it = pending_.find(handle);
    // A connection with no message in progress gives State None and no bytes.
    if (it == pending_.end()) return {};
    std::vector<uint8_t>& bytes = it->second.bytes;
    GatherState state = GatherState::Waiting;
    bool failed = false;
    for (;;) {
        const long whole = length_(bytes.data(), bytes.size());
        // A negative rule result ends the message with what is held; a positive one ends it once
        // that many bytes are held.
        if (whole < 0 || (whole > 0 && bytes.size() >= size_t(whole))) {
            state = GatherState::Whole;
            break;
        }
        // Until the length is known, one byte at a time: nothing behind the message is taken.
        const size_t at = bytes.size();
        // Example: with whole 9 and 4 bytes held, 5 more are asked for; with whole 0, 1 is asked
        // for.
        const size_t wanted = whole > 0 ? size_t(whole) - at : 1;
        bytes.resize(at + wanted);
        int r = 0;
        try {
            r = socket->ReceiveBuf(bytes.data() + at, int(wanted));
        } catch (const SocketError&) {
            failed = true;
            r = 0;
        }
        // Shrinks back to what really arrived, so bytes never holds unreceived space.
        bytes.resize(at + size_t(r > 0 ? r : 0));
        if (r > 0) continue;
        // 0: the peer has closed, or the connection failed; -1: nothing more is waiting yet.
        if (r == 0 || platform::MonotonicNow() - it->second.start >= IoTimeLimit) state = GatherState::CutShort;
        break;
    }
    // Waiting keeps the entry and its bytes, and the step carries none.
    if (state == GatherState::Waiting) return {state, {}};
    GatherStep step{state, std::move(bytes)};
    pending_.erase(it);
    // Logged once the message is out of the list: a box the log may show runs other events.
    if (failed) SrvLog("SrvReadBuf: ERROR from " + PeerName(handle));
    return step;
}

std::vector<std::pair<int, std::vector<uint8_t>>> FrameGather::TakeLate() {
    std::vector<std::pair<int, std::vector<uint8_t>>> late;
    const double now = platform::MonotonicNow();
    for (auto it = pending_.begin(); it != pending_.end();) {
        // Entries are checked against one shared now, so a single call hands out every late
        // message together.
        if (now - it->second.start >= IoTimeLimit) {
            late.emplace_back(it->first, std::move(it->second.bytes));
            it = pending_.erase(it);
        } else {
            ++it;
        }
    }
    return late;
}

GatherStep FrameGather::TakeClosed(int socketHandle) {
    const auto it = pending_.find(socketHandle);
    if (it == pending_.end()) return {};
    GatherStep step{GatherState::CutShort, std::move(it->second.bytes)};
    pending_.erase(it);
    return step;
}
