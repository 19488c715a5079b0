#include "platform/net/tcp_connection.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "platform/clock.h"
#include "platform/gui.h"

namespace platform::net {
namespace {

std::atomic<int> nextHandle{1};

// Handles only grow, so a handle the station still keeps never names a later connection.
int IssueHandle() { return nextHandle.fetch_add(1); }

std::string FailureText(const char* call, int code) {
    return std::string(call) + ": " + std::system_category().message(code);
}

bool WouldBlock(int code) { return code == EAGAIN || code == EWOULDBLOCK; }

// One non-blocking send: the count taken, -1 when the socket would block, -2 on a hard failure
// (its errno in failure).
ssize_t SendNow(int fd, const void* buf, size_t count, int& failure) {
    for (;;) {
        ssize_t sent = ::send(fd, buf, count, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent >= 0) return sent;
        if (errno == EINTR) continue;
        if (WouldBlock(errno)) return -1;
        failure = errno;
        return -2;
    }
}

void DropNotifier(QSocketNotifier*& notifier) {
    if (notifier == nullptr) return;
    notifier->disconnect();
    notifier->setEnabled(false);
    // Deferred: the notifier whose signal is running right now may be the one being dropped.
    notifier->deleteLater();
    notifier = nullptr;
}

void ReadEnd(int fd, bool peer, std::string& address, int& port) {
    sockaddr_in end{};
    socklen_t length = sizeof end;
    int rc = peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&end), &length)
                  : ::getsockname(fd, reinterpret_cast<sockaddr*>(&end), &length);
    if (rc != 0 || end.sin_family != AF_INET) return;
    char text[INET_ADDRSTRLEN] = {};
    if (::inet_ntop(AF_INET, &end.sin_addr, text, sizeof text) != nullptr) address = text;
    port = ntohs(end.sin_port);
}

}  // namespace

TcpConnection::TcpConnection(int handle) : handle_(handle) {}

TcpConnection::~TcpConnection() {
    // Owners close their connections on the GUI thread, so this is a safety net only; the last
    // reference may go on a worker, where only the thread-safe calls of a notifier are allowed.
    for (QSocketNotifier* notifier : {readNotifier_, writeNotifier_, flushNotifier_}) {
        if (notifier == nullptr) continue;
        notifier->disconnect();
        notifier->deleteLater();
    }
    if (fd_ >= 0) ::close(fd_);
}

TcpConnectionPtr TcpConnection::Create() { return TcpConnectionPtr(new TcpConnection(IssueHandle())); }

TcpConnectionPtr TcpConnection::CreatePlaceholder() {
    TcpConnectionPtr placeholder(new TcpConnection(-1));
    placeholder->closed_ = true;
    placeholder->closeRequested_ = true;
    return placeholder;
}

bool TcpConnection::OnGuiThread() {
    auto* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

bool TcpConnection::Connected() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return connected_ && !closed_ && !closeRequested_;
}

std::string TcpConnection::RemoteAddress() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return remoteAddress_;
}

int TcpConnection::RemotePort() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return remotePort_;
}

std::string TcpConnection::LocalAddress() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return localAddress_;
}

int TcpConnection::LocalPort() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return localPort_;
}

void TcpConnection::NoteAddresses() {
    ReadEnd(fd_, true, remoteAddress_, remotePort_);
    ReadEnd(fd_, false, localAddress_, localPort_);
}

int TcpConnection::SendBuf(const void* buf, int count) {
    if (count <= 0) return 0;
    int failure = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!connected_ || closed_ || closeRequested_) return -1;
        // Queued messages go first: a byte written now would land inside them.
        if (!outgoing_.empty()) return -1;
        ssize_t sent = SendNow(fd_, buf, static_cast<size_t>(count), failure);
        if (sent > 0) handed_ += static_cast<uint64_t>(sent);
        if (sent != -2) return static_cast<int>(sent);
    }
    NoteFailure(SocketErrorKind::Send, failure);
    throw SocketError(failure, FailureText("send", failure));
}

int TcpConnection::SendWhole(const void* buf, int count, int queueLimit) {
    if (count <= 0) return 0;
    int failure = 0;
    bool waiting = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!connected_ || closed_ || closeRequested_) return -1;
        failure = FlushLocked();
        if (failure == 0) {
            if (static_cast<long long>(outgoingBytes_) + count > queueLimit) return -1;
            // Nothing waits anywhere: the wait for this message starts now.
            if (outgoingBytes_ + NoteDeliveryLocked() == 0) outgoingMovedAt_ = platform::MonotonicNow();
            failure = WriteOrQueueLocked(static_cast<const uint8_t*>(buf), count);
            waiting = !outgoing_.empty();
        }
    }
    if (failure != 0) {
        NoteFailure(SocketErrorKind::Send, failure);
        throw SocketError(failure, FailureText("send", failure));
    }
    // Outside the lock: on the GUI thread this switches the write watch on at once.
    if (waiting) RequestFlush();
    return count;
}

int TcpConnection::WriteOrQueueLocked(const uint8_t* bytes, int count) {
    int failure = 0;
    size_t written = 0;
    // Where the message ends in the count of bytes handed to the system, for its first byte's
    // report until the peer has taken all of it.
    messageEnds_.emplace_back(handed_ + static_cast<uint64_t>(outgoingBytes_) + static_cast<uint64_t>(count), bytes[0]);
    if (messageEnds_.size() > MessageEndsKept) messageEnds_.pop_front();
    if (outgoing_.empty()) {
        ssize_t sent = SendNow(fd_, bytes, static_cast<size_t>(count), failure);
        if (sent == -2) return failure;
        if (sent > 0) {
            written = static_cast<size_t>(sent);
            handed_ += static_cast<uint64_t>(sent);
        }
        if (written == static_cast<size_t>(count)) return 0;
        frontWritten_ = written;
    }
    outgoing_.emplace_back(bytes, bytes + count);
    outgoingBytes_ += count - static_cast<int>(written);
    return 0;
}

TcpConnection::Outgoing TcpConnection::Queued() const {
    std::lock_guard<std::mutex> lock(mutex_);
    Outgoing state;
    state.bytes = outgoingBytes_ + NoteDeliveryLocked();
    state.movedAt = outgoingMovedAt_;
    if (state.bytes > 0 && !messageEnds_.empty()) state.firstByte = messageEnds_.front().second;
    return state;
}

int TcpConnection::NoteDeliveryLocked() const {
    if (fd_ < 0) return 0;
    int unsent = 0;
    // Bytes the system holds that the peer has not acknowledged: its window is full while it
    // does not read, however large the system lets the buffer grow.
    if (::ioctl(fd_, TIOCOUTQ, &unsent) != 0 || unsent < 0) unsent = 0;
    const uint64_t delivered = handed_ - std::min<uint64_t>(handed_, static_cast<uint64_t>(unsent));
    if (delivered > delivered_) {
        delivered_ = delivered;
        outgoingMovedAt_ = platform::MonotonicNow();
    }
    while (!messageEnds_.empty() && messageEnds_.front().first <= delivered_) messageEnds_.pop_front();
    return unsent;
}

int TcpConnection::FlushLocked() {
    while (!outgoing_.empty()) {
        const std::vector<uint8_t>& front = outgoing_.front();
        int failure = 0;
        ssize_t sent = SendNow(fd_, front.data() + frontWritten_, front.size() - frontWritten_, failure);
        if (sent == -2) {
            outgoing_.clear();
            frontWritten_ = 0;
            outgoingBytes_ = 0;
            return failure;
        }
        if (sent <= 0) return 0;
        handed_ += static_cast<uint64_t>(sent);
        outgoingBytes_ -= static_cast<int>(sent);
        frontWritten_ += static_cast<size_t>(sent);
        if (frontWritten_ == front.size()) {
            outgoing_.pop_front();
            frontWritten_ = 0;
        }
    }
    return 0;
}

void TcpConnection::RequestFlush() { RunStepOnGui(&TcpConnection::ArmFlush); }

void TcpConnection::RunStepOnGui(void (TcpConnection::*step)()) {
    if (OnGuiThread()) {
        (this->*step)();
        return;
    }
    platform::RunOnGui([weak = weak_from_this(), step] {
        if (auto self = weak.lock()) (self.get()->*step)();
    });
}

void TcpConnection::ArmFlush() {
    if (closed_ || fd_ < 0) return;
    if (flushNotifier_ == nullptr) {
        flushNotifier_ = new QSocketNotifier(fd_, QSocketNotifier::Write);
        QObject::connect(flushNotifier_, &QSocketNotifier::activated, flushNotifier_, [this] { OnFlushReady(); });
    }
    flushNotifier_->setEnabled(true);
}

void TcpConnection::OnFlushReady() {
    int failure = 0;
    bool empty = true;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (fd_ >= 0) failure = FlushLocked();
        NoteDeliveryLocked();
        empty = outgoing_.empty();
    }
    // The watch stays on only while bytes wait: a writable socket would wake the loop without end.
    if (empty && flushNotifier_ != nullptr) flushNotifier_->setEnabled(false);
    if (failure != 0) NoteFailure(SocketErrorKind::Send, failure);
}

int TcpConnection::ReceiveBuf(void* buf, int count) {
    int result = 0;
    int failure = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!connected_ || closed_ || closeRequested_) return -1;
        while (count > 0) {
            ssize_t got = ::recv(fd_, buf, static_cast<size_t>(count), MSG_DONTWAIT);
            if (got >= 0) {
                // 0 is the peer's close; the re-armed read watch closes the connection.
                result = static_cast<int>(got);
                break;
            }
            if (errno == EINTR) continue;
            if (WouldBlock(errno)) {
                result = -1;
                break;
            }
            failure = errno;
            break;
        }
    }
    RequestRead();
    if (failure != 0) {
        NoteFailure(SocketErrorKind::Receive, failure);
        throw SocketError(failure, FailureText("recv", failure));
    }
    return result;
}

int TcpConnection::ReceiveLength() const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (fd_ < 0 || closed_) return 0;
    int waiting = 0;
    if (::ioctl(fd_, FIONREAD, &waiting) != 0) return 0;
    return waiting;
}

void TcpConnection::Close() {
    closeRequested_ = true;
    if (OnGuiThread()) {
        CloseNow(true);
        return;
    }
    platform::RunOnGui([self = shared_from_this()] { self->CloseNow(true); });
}

void TcpConnection::AttachAccepted(int fd) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        fd_ = fd;
        connected_ = true;
        NoteAddresses();
    }
    CreateReadWatch(fd);
}

void TcpConnection::CreateReadWatch(int fd) {
    // Off until StartReading: read events begin after the connect event.
    readNotifier_ = new QSocketNotifier(fd, QSocketNotifier::Read);
    readNotifier_->setEnabled(false);
    QObject::connect(readNotifier_, &QSocketNotifier::activated, readNotifier_, [this] { OnReadable(); });
}

void TcpConnection::BeginConnect(uint32_t ipv4, int port) {
    if (closed_) return;
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        NoteFailure(SocketErrorKind::Connect, errno);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        fd_ = fd;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(ipv4);
    to.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS) {
        // Reported through the event loop as well, so Open() never raises an event itself.
        NoteFailure(SocketErrorKind::Connect, errno);
        return;
    }
    CreateReadWatch(fd);
    writeNotifier_ = new QSocketNotifier(fd, QSocketNotifier::Write);
    QObject::connect(writeNotifier_, &QSocketNotifier::activated, writeNotifier_, [this] { OnWritable(); });
}

void TcpConnection::OnWritable() {
    DropNotifier(writeNotifier_);
    int failure = 0;
    socklen_t length = sizeof failure;
    if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &failure, &length) != 0) failure = errno;
    if (failure != 0) {
        ReportError(SocketErrorKind::Connect, failure);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        connected_ = true;
        NoteAddresses();
    }
    auto self = shared_from_this();
    if (events_.connected) events_.connected(self);
}

void TcpConnection::StartReading() {
    reading_ = true;
    ArmRead();
}

void TcpConnection::RequestRead() { RunStepOnGui(&TcpConnection::ArmRead); }

void TcpConnection::ArmRead() {
    if (closed_ || !reading_ || readNotifier_ == nullptr) return;
    if (inReadHandler_) {
        readAfterHandler_ = true;
        return;
    }
    readNotifier_->setEnabled(true);
}

void TcpConnection::OnReadable() {
    // One event per readiness: the watch stays off until the next receive.
    readNotifier_->setEnabled(false);
    // A failure that a send or receive met first is reported before anything else, once.
    RaisePendingError();
    if (closed_) return;
    char probe = 0;
    ssize_t waiting = ::recv(fd_, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
    if (waiting > 0) {
        RaiseRead();
    } else if (waiting == 0) {
        CloseNow(true);
    } else if (errno == EINTR || WouldBlock(errno)) {
        ArmRead();
    } else {
        ReportError(SocketErrorKind::Receive, errno);
    }
}

void TcpConnection::RaiseRead() {
    auto self = shared_from_this();
    struct HandlerScope {
        TcpConnection& connection;
        explicit HandlerScope(TcpConnection& c) : connection(c) {
            connection.inReadHandler_ = true;
            connection.readAfterHandler_ = false;
        }
        // Also on an exception out of the handler, so the connection is never left unwatched.
        ~HandlerScope() {
            connection.inReadHandler_ = false;
            if (connection.readAfterHandler_) connection.ArmRead();
        }
    } scope(*this);
    if (events_.read) events_.read(self);
}

void TcpConnection::NoteFailure(SocketErrorKind kind, int code) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (failureNoted_) return;
        failureNoted_ = true;
        pendingError_ = code;
        pendingKind_ = kind;
    }
    // Always queued: no event runs inside the call that met the failure.
    platform::RunOnGui([weak = weak_from_this()] {
        if (auto self = weak.lock()) self->RaisePendingError();
    });
}

void TcpConnection::RaisePendingError() {
    int code = 0;
    SocketErrorKind kind = SocketErrorKind::Receive;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        code = pendingError_;
        kind = pendingKind_;
        pendingError_ = 0;
    }
    if (code != 0) ReportError(kind, code);
}

void TcpConnection::ReportError(SocketErrorKind kind, int code) {
    if (closed_) return;
    auto self = shared_from_this();
    int errorCode = code;
    if (events_.error) events_.error(self, kind, errorCode);
    // A socket with a hard failure is of no further use; close what the handler left open.
    CloseNow(true);
}

void TcpConnection::CloseNow(bool raiseEvents) {
    closeRequested_ = true;
    if (closed_.exchange(true)) return;
    auto self = shared_from_this();  // the owner may drop its reference in the closed event
    DropNotifier(readNotifier_);
    DropNotifier(writeNotifier_);
    DropNotifier(flushNotifier_);
    bool wasConnected = false;
    {
        // Waits for a worker's send in progress, so the descriptor is never closed under it.
        std::lock_guard<std::mutex> lock(mutex_);
        wasConnected = connected_;
        connected_ = false;
        // What the socket takes now still goes out; a queue it cannot take is given up.
        if (fd_ >= 0 && wasConnected) FlushLocked();
        outgoing_.clear();
        messageEnds_.clear();
        frontWritten_ = 0;
        outgoingBytes_ = 0;
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    if (raiseEvents && events_.closed) events_.closed(self, wasConnected);
}

}  // namespace platform::net
