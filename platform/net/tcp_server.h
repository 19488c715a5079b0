// The TCP server socket component: a listener on every IPv4 address and the list of the
// connections it accepted, with their events raised on the GUI thread.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/net/socket_error.h"
#include "platform/net/tcp_connection.h"

class QSocketNotifier;

namespace platform::net {

class TcpServer {
public:
    TcpServer();
    // Closes the listener and every connection without raising events.
    ~TcpServer();
    TcpServer(const TcpServer&) = delete;
    TcpServer& operator=(const TcpServer&) = delete;

    void SetPort(int port) { port_ = port; }
    int Port() const { return port_; }

    // GUI thread only. Listens on every IPv4 address at Port(), with SO_REUSEADDR. When the port
    // cannot be opened (in use, no permission) it throws SocketError, whose what() reads
    // "Cannot listen on port <port>: <reason>", and the server stays inactive. Does nothing
    // when already active.
    void Open();
    // Closes the listener, then every connection, the last accepted first, each raising
    // OnClientDisconnect. From another thread the close is queued to the GUI thread.
    void Close();
    void SetActive(bool active);
    bool Active() const { return listening_.load(); }
    // The port actually listened on (Port() 0 takes a free one); 0 while inactive.
    int BoundPort() const { return boundPort_.load(); }

    // The accepted connections still open, in the order they were accepted. Any thread; the
    // list changes only on the GUI thread, so an index is stable only there.
    int ActiveConnections() const;
    // Throws std::out_of_range for an index outside 0 .. ActiveConnections() - 1.
    TcpConnectionPtr Connections(int index) const;
    // The connection with that socket handle, or nullptr.
    TcpConnectionPtr FindConnection(int socketHandle) const;

    // Raised on the GUI thread. A connection is in the list during OnClientConnect and already
    // out of it during OnClientDisconnect. OnClientError gets the error code by reference; a
    // handler sets it to 0 when it has dealt with the failure. Whatever the handler does, a
    // connection it left open is closed afterwards (OnClientDisconnect follows).
    std::function<void(const TcpConnectionPtr&)> OnClientConnect;
    std::function<void(const TcpConnectionPtr&)> OnClientDisconnect;
    std::function<void(const TcpConnectionPtr&)> OnClientRead;
    std::function<void(const TcpConnectionPtr&, SocketErrorKind, int& errorCode)> OnClientError;

private:
    void AcceptPending();
    void CloseListener();
    void Remove(const TcpConnectionPtr& connection);

    int port_ = 0;
    std::atomic<bool> listening_{false};
    std::atomic<int> boundPort_{0};
    int listenFd_ = -1;                          // GUI thread only
    QSocketNotifier* listenNotifier_ = nullptr;  // GUI thread only
    mutable std::mutex listMutex_;               // guards connections_
    std::vector<TcpConnectionPtr> connections_;
    std::shared_ptr<char> alive_;  // queued calls from workers check that the server still exists
};

}  // namespace platform::net
