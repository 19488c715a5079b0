// One TCP connection of the socket components: non-blocking sends and receives that any thread
// may call, and the read-event rule that the event handlers on the GUI thread rely on.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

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
    // count), -1 when nothing could be taken (the socket would block, the outgoing queue below
    // still holds bytes, or the connection is not open), 0 for a count <= 0. Throws SocketError
    // when the connection is broken (reset, broken pipe); the error event follows on the GUI thread.
    int SendBuf(const void* buf, int count);
    // Any thread. Takes the whole message or nothing, and no caller waits for the wire: what the
    // socket accepts now is written at once, the rest waits in this connection's outgoing queue
    // behind the messages queued before it and is written, in order, as the socket makes room
    // (watched on the GUI thread). No other send's bytes come between two bytes of one message.
    // count when taken, 0 for a count <= 0, -1 when nothing was taken: the connection is not open,
    // or the bytes still queued and the message together exceed queueLimit. Throws SocketError when the
    // connection is broken; the error event follows on the GUI thread.
    int SendWhole(const void* buf, int count, int queueLimit);

    // What waits for the peer: the bytes of the outgoing queue and those the system holds unsent
    // or unacknowledged; when that last moved (the peer took a byte, or a message came while
    // nothing waited), on platform::MonotonicNow's day count; the first byte of the oldest message
    // the peer has not taken in full, -1 when nothing waits.
    struct Outgoing {
        int bytes = 0;
        double movedAt = 0;
        int firstByte = -1;
    };
    Outgoing Queued() const;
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
    // With mutex_ held: writes queued bytes while the socket takes them; the errno of a hard
    // failure (the queue is then dropped), else 0.
    int FlushLocked();
    // With mutex_ held and the queue flushed as far as it goes: the message written, or what the
    // socket does not take queued; the errno of a hard failure, else 0.
    int WriteOrQueueLocked(const uint8_t* bytes, int count);
    // With mutex_ held: the bytes the system still holds for the peer; notes what it took since.
    int NoteDeliveryLocked() const;
    void RequestFlush();
    // The step at once on the GUI thread; from another thread queued to it, for as long as the
    // connection lives.
    void RunStepOnGui(void (TcpConnection::*step)());
    void ArmFlush();
    void OnFlushReady();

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
    // The outgoing queue: whole messages, the front one written up to frontWritten_.
    std::deque<std::vector<uint8_t>> outgoing_;
    size_t frontWritten_ = 0;
    int outgoingBytes_ = 0;
    uint64_t handed_ = 0;  // bytes the system has taken from this connection's sends
    // What the peer has taken, as last seen, and the end (in handed_ bytes) and first byte of each
    // message not taken in full, the oldest first; only the newest ones are kept past the cap.
    mutable uint64_t delivered_ = 0;
    mutable double outgoingMovedAt_ = 0;
    mutable std::deque<std::pair<uint64_t, uint8_t>> messageEnds_;
    static constexpr size_t MessageEndsKept = 65536;

    std::atomic<bool> closed_{false};          // set on the GUI thread when the socket is closed
    std::atomic<bool> closeRequested_{false};  // Close() was asked for, perhaps by a worker

    // GUI thread only.
    Events events_;
    QSocketNotifier* readNotifier_ = nullptr;
    QSocketNotifier* writeNotifier_ = nullptr;  // watches a client's connection attempt
    QSocketNotifier* flushNotifier_ = nullptr;  // on while the outgoing queue holds bytes
    bool reading_ = false;
    bool inReadHandler_ = false;
    bool readAfterHandler_ = false;
};

}  // namespace platform::net
