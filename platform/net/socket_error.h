// Failures of the TCP socket components: the exception of a failed call and the kinds of error events.
#pragma once

#include <stdexcept>
#include <string>

namespace platform::net {

// Thrown by SendBuf and ReceiveBuf when the connection has failed (reset, broken pipe, ...) and by
// TcpServer::Open when the port cannot be opened. Code() is the system's errno value.
class SocketError : public std::runtime_error {
public:
    SocketError(int code, const std::string& text) : std::runtime_error(text), code_(code) {}
    int Code() const { return code_; }

private:
    int code_;
};

// What failed, as an error event reports it.
enum class SocketErrorKind {
    Lookup,   // the host name did not resolve; the code is the resolver's (negative) EAI_ value
    Connect,  // the connection attempt failed (refused, unreachable, ...); errno value
    Send,     // a send found the connection broken; errno value
    Receive,  // the connection failed while data was awaited (reset, time-out); errno value
};

// The Windows Sockets error number that the station's log lines carry for a code of this layer
// (an errno value, or a resolver's negative EAI_ value); a code without one is given back as it is.
int WindowsSocketsCode(int code);

}  // namespace platform::net
