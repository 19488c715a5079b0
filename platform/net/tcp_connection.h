// One TCP connection of the socket components: non-blocking sends and receives that any thread
// may call, and the read-event rule that the event handlers on the GUI thread rely on.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/net/socket_error.h"

class QSocketNotifier;

namespace platform::net {

class TcpConnection;
// Connections are shared: a worker that holds one may keep sending after the GUI thread closed it
// (its sends then return -1); the object stays valid as long as anyone holds it.
using TcpConnectionPtr = std::shared_ptr<TcpConnection>;

// Read events follow one rule: one event per readiness. The event comes when bytes are waiting;
// the next one only after a receive (ReceiveBuf of any count, 0 included) and, when that receive
// ran inside this connection's own read handler, only after the handler has returned. Bytes left
// unread after a receive therefore bring another event; bytes no one receives bring none, until a
// receive of 0 bytes asks for it. A read handler that pumps the event loop never sees a nested read
// event of its own connection.
//
// A peer's close is seen when no bytes are waiting any more: the connection closes and its
// disconnect event follows. A reset (or another hard failure) raises the owner's error event with
// the code; a connection the handler left open is then closed (disconnect event).
class TcpConnection : public std::enable_shared_from_this<TcpConnection> {
public:
    ~TcpConnection();
    TcpConnection(const TcpConnection&) = delete;
    TcpConnection& operator=(const TcpConnection&) = delete;

    // An id issued by this layer: never 0, never given to two connections of one process.
    // -1 on the client's placeholder before its first connection attempt.
    int SocketHandle() const { return handle_; }
    // Connection made and not closed (a client attempt still connecting is not connected).
    bool Connected() const;

    // Dotted IPv4 text and port of either end, noted when the connection was made; "" and 0 before.
    std::string RemoteAddress() const;
    int RemotePort() const;
    std::string LocalAddress() const;
    int LocalPort() const;

    // Any thread. Takes what the socket buffer accepts now: the count taken (possibly fewer than
    // count), -1 when nothing could be taken (the socket would block, or the connection is not
    // open), 0 for a count <= 0. Throws SocketError when the connection is broken (reset, broken
    // pipe); the error event follows on the GUI thread.
    int SendBuf(const void* buf, int count);
    // Any thread, normally the GUI thread. The count read (> 0), 0 for a count <= 0 or when the peer
    // has closed, -1 when nothing is waiting or the connection is not open. Throws SocketError on a
    // reset. Every call counts as a receive for the read-event rule.
    int ReceiveBuf(void* buf, int count);
    // Bytes waiting to be received (FIONREAD); 0 when the connection is not open.
    int ReceiveLength() const;
    // Closes the connection and raises its disconnect event at once, once; later calls do nothing.
    // From another thread the close is queued to the GUI thread and this returns at once; sends and
    // receives already return -1 from then on.
    void Close();

private:
    friend class TcpServer;
    friend class TcpClient;

    // The owner's part, all on the GUI thread.
    struct Events {
        std::function<void(const TcpConnectionPtr&)> connected;  // a client attempt succeeded
        std::function<void(const TcpConnectionPtr&)> read;
        std::function<void(const TcpConnectionPtr&, SocketErrorKind, int&)> error;
        std::function<void(const TcpConnectionPtr&, bool wasConnected)> closed;
    };

    explicit TcpConnection(int handle);
    // A connection with a fresh handle and no socket yet; a placeholder has handle -1 and is closed.
    static TcpConnectionPtr Create();
    static TcpConnectionPtr CreatePlaceholder();
    static bool OnGuiThread();

    // GUI thread only, from the owner.
    void SetEvents(Events events) { events_ = std::move(events); }
    void AttachAccepted(int fd);
    void BeginConnect(uint32_t ipv4, int port);  // ipv4 in host byte order
    void StartReading();
    void CloseNow(bool raiseEvents);
    void ReportError(SocketErrorKind kind, int code);
    bool IsClosed() const { return closed_.load(); }

    // Notes a failure found by any thread; its error event is raised later on the GUI thread.
    void NoteFailure(SocketErrorKind kind, int code);
    void RaisePendingError();
    void CreateReadWatch(int fd);
    void RequestRead();
    void ArmRead();
    void OnReadable();
    void OnWritable();
    void RaiseRead();
    void NoteAddresses();  // with mutex_ held

    const int handle_;

    mutable std::mutex mutex_;  // guards the descriptor and everything below up to the GUI part
    int fd_ = -1;               // written on the GUI thread only
    bool connected_ = false;
    std::string remoteAddress_;
    std::string localAddress_;
    int remotePort_ = 0;
    int localPort_ = 0;
    int pendingError_ = 0;  // a failure not yet reported by an error event
    SocketErrorKind pendingKind_ = SocketErrorKind::Receive;
    bool failureNoted_ = false;

    std::atomic<bool> closed_{false};          // set on the GUI thread when the socket is closed
    std::atomic<bool> closeRequested_{false};  // Close() was asked for, perhaps by a worker

    // GUI thread only.
    Events events_;
    QSocketNotifier* readNotifier_ = nullptr;
    QSocketNotifier* writeNotifier_ = nullptr;  // watches a client's connection attempt
    bool reading_ = false;
    bool inReadHandler_ = false;
    bool readAfterHandler_ = false;
};

}  // namespace platform::net
