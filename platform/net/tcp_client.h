// The TCP client socket component: one outgoing connection to Host():Port(), made without
// blocking, with its events raised on the GUI thread.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/net/socket_error.h"
#include "platform/net/tcp_connection.h"

namespace platform::net {

class TcpClient {
public:
    TcpClient();
    // Closes the connection without raising events.
    ~TcpClient();
    TcpClient(const TcpClient&) = delete;
    TcpClient& operator=(const TcpClient&) = delete;

    // Used by the next Open(): a dotted IPv4 address or a host name.
    void SetHost(const std::string& host);
    std::string Host() const;
    void SetPort(int port);
    int Port() const;

    // Starts a connection attempt and returns at once; the client is active from here until the
    // connection closes or the attempt fails. A host name is resolved on a worker thread. The
    // outcome is OnConnect followed by OnWrite, or OnError (Lookup or Connect) after which the
    // client is inactive again (no OnDisconnect for an attempt that never connected). Does
    // nothing while active. From another thread the call is queued to the GUI thread.
    void Open();
    // Ends the attempt or the connection; a connection that was made raises OnDisconnect at once.
    // From another thread the close is queued to the GUI thread.
    void Close();
    void SetActive(bool active);
    bool Active() const;

    // The connection of the latest attempt (a closed placeholder before the first one); never null.
    TcpConnectionPtr Socket() const;

    // Raised on the GUI thread, for the connection of the current attempt. OnWrite comes once, right
    // after OnConnect, when the connection is ready for sending. OnError gets the error code by
    // reference; a handler sets it to 0 when it has dealt with the failure. Whatever the handler
    // does, a connection it left open is closed afterwards (OnDisconnect follows if it was made).
    std::function<void(const TcpConnectionPtr&)> OnConnect;
    std::function<void(const TcpConnectionPtr&)> OnDisconnect;
    std::function<void(const TcpConnectionPtr&)> OnRead;
    std::function<void(const TcpConnectionPtr&)> OnWrite;
    std::function<void(const TcpConnectionPtr&, SocketErrorKind, int& errorCode)> OnError;

private:
    void StartAttempt(const TcpConnectionPtr& connection, const std::string& host, int port);

    mutable std::mutex mutex_;  // guards the three below
    std::string host_;
    int port_ = 0;
    TcpConnectionPtr socket_;
    std::shared_ptr<char> alive_;  // queued calls from workers check that the client still exists
};

}  // namespace platform::net
