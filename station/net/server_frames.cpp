#include "station/net/server_frames.h"

#include <string>
#include <vector>

#include "platform/gui.h"
#include "station/net/command_codes.h"
#include "station/net/command_dispatch.h"
#include "station/net/frame_gather.h"
#include "station/net/tcp_state.h"
#include "station/net/tcp_transport.h"
#include "station/relay_globals.h"

using platform::net::TcpConnectionPtr;

namespace {

// A code the server does not handle is its byte alone: no payload is taken for it.
long ServerMessageLength(const uint8_t* data, size_t size) {
    if (size < 1 || !ReceiverHandles(CommandReceiver::ServerTcpReader, data[0])) return 1;
    return MessageLength(data, size);
}

FrameGather frames(ServerMessageLength);

// A command cut short outside its read event is handled as the rest of one: under SrvReadLock,
// with the peer scans of the ticks held off.
void DispatchCutShort(int socketHandle, const std::vector<uint8_t>& message, const std::string& name) {
    platform::CriticalSectionGuard reading(SrvReadLock);
    const uint8_t idle = SrvReadIdle.exchange(0);
    ServerDispatch(socketHandle, message, name);
    SrvReadIdle = idle;
}

bool FrameStep(const TcpConnectionPtr& socket, const GatherStep& step) {
    if (step.State == GatherState::Whole || step.State == GatherState::CutShort) {
        const int handle = socket->SocketHandle();
        ServerDispatch(handle, step.Bytes, PeerName(handle));
    }
    return step.State != GatherState::None;
}

}  // namespace

void ServerFrameBegin(const TcpConnectionPtr& socket, uint8_t code) { FrameStep(socket, frames.Begin(socket, code)); }

bool ServerFrameContinue(const TcpConnectionPtr& socket) { return FrameStep(socket, frames.Continue(socket)); }

void ServerFrameExpire() {
    for (const auto& [handle, message] : frames.TakeLate()) {
        // A connection gone without its disconnect event (the server was destroyed) has no command left.
        if (ServerConnection(handle) == nullptr) continue;
        DispatchCutShort(handle, message, PeerName(handle));
    }
}

void ServerFrameClosed(int socketHandle) {
    GatherStep step = frames.TakeClosed(socketHandle);
    if (step.State == GatherState::None) return;
    const std::string name = PeerName(socketHandle);
    // The disconnect event is still running: the command's lines come after it.
    platform::RunOnGui([socketHandle, message = std::move(step.Bytes), name] {
        DispatchCutShort(socketHandle, message, name);
    });
}
