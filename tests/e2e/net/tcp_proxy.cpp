/*
 * Relays one client connection at a time to the server's port 1 and notes each message that
 * passes, in each direction. The constructor opens a listener on a free loopback port and a wake
 * pipe, then starts Run on its own thread; Run polls the pipe, the listener and both streams' read
 * ends. Accept pairs each new client with a fresh upstream connection, and Pump moves bytes
 * across, with Note cutting them into messages and applying the filter. Messages, TimesOf and
 * Arrived read the notes on other threads under mutex_, and the destructor stops the thread
 * through the pipe before it closes anything.
 */
#include "tests/e2e/net/tcp_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <utility>

#include "station/net/commands.h"
#include "tests/platform/net/loopback_address.h"

using nettest::Loopback;

namespace {

// Closing sets the descriptor to -1, so a second call, as CloseLink and the destructor may both
// make, does nothing.
void CloseFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

bool SendAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        // MSG_NOSIGNAL makes a peer that has gone away fail the send instead of raising SIGPIPE;
        // partial sends are resumed from where they stopped.
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent <= 0) return false;
        data += sent;
        size -= static_cast<size_t>(sent);
    }
    return true;
}

}  // namespace

TcpProxy::TcpProxy(int serverPort1, TcpFilter filter) : serverPort_(serverPort1), filter_(std::move(filter)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // Port 0 lets the system pick a free port; getsockname below reads back which one it picked,
    // for Port().
    sockaddr_in address = Loopback(0);
    EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(listener_, 4), 0);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    EXPECT_EQ(::pipe(wake_), 0);
    thread_ = std::thread([this] { Run(); });
}

TcpProxy::~TcpProxy() {
    const char stop = 1;
    // The byte in the pipe wakes poll, and Run returns on it, so the join cannot hang while no
    // socket is busy.
    EXPECT_EQ(::write(wake_[1], &stop, 1), 1);
    thread_.join();
    CloseLink();
    CloseFd(listener_);
    CloseFd(wake_[0]);
    CloseFd(wake_[1]);
}

std::vector<TcpProxy::Message> TcpProxy::Messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
}

std::vector<TcpProxy::Clock::time_point> TcpProxy::TimesOf(TcpDirection direction, uint8_t code) const {
    std::vector<Clock::time_point> times;
    for (const Message& m : Messages())
        if (m.direction == direction && m.code == code) times.push_back(m.at);
    return times;
}

void TcpProxy::Run() {
    for (;;) {
        // A stream with no link has from == -1, and poll skips negative descriptors, so the idle
        // stream slots need no special case.
        pollfd fds[4] = {{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}, {toServer_.from, POLLIN, 0},
                         {toClient_.from, POLLIN, 0}};
        if (::poll(fds, 4, -1) < 0) continue;
        if (fds[0].revents) return;
        if (fds[1].revents & POLLIN) Accept();
        // A stream that closes or fails drops the whole link, and when toServer_ has closed,
        // toClient_ is not pumped in that round.
        const bool open = (!(fds[2].revents) || Pump(toServer_)) && (!(fds[3].revents) || Pump(toClient_));
        if (!open) CloseLink();
    }
}

bool TcpProxy::Arrived(TcpDirection direction, uint8_t code) const {
    std::lock_guard lock(mutex_);
    for (const Message& m : messages_)
        if (m.direction == direction && m.code == code) return true;
    const Stream& stream = direction == TcpDirection::ToServer ? toServer_ : toClient_;
    // The MSG_PEEK read below copies the waiting bytes without taking them, so Pump still forwards
    // them later; holding mutex_ keeps Pump from reading between this check and the notes.
    if (stream.from < 0 || stream.lost) return false;
    std::vector<uint8_t> bytes = stream.pending;
    uint8_t waiting[65536];
    const ssize_t got = ::recv(stream.from, waiting, sizeof waiting, MSG_PEEK | MSG_DONTWAIT);
    if (got > 0) bytes.insert(bytes.end(), waiting, waiting + got);
    for (const Span& m : MessagesIn(bytes))
        if (bytes[m.at] == code) return true;
    return false;
}

// One client at a time: a new connection replaces the one before, as a reconnecting station's does.
void TcpProxy::Accept() {
    const int client = ::accept(listener_, nullptr, nullptr);
    if (client < 0) return;
    // The old pair is closed before the new upstream connect, so the server sees the previous
    // client go first.
    CloseLink();
    const int server = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in address = Loopback(serverPort_);
    if (::connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // The server is down: the client sees its connection refused as it would have been.
        ::close(server);
        ::close(client);
        return;
    }
    std::lock_guard lock(mutex_);
    toServer_ = {client, server, TcpDirection::ToServer, {}, false};
    toClient_ = {server, client, TcpDirection::ToClient, {}, false};
}

void TcpProxy::CloseLink() {
    std::lock_guard lock(mutex_);
    CloseFd(toServer_.from);
    CloseFd(toClient_.from);
    toServer_.to = toClient_.to = -1;
}

bool TcpProxy::Pump(Stream& stream) {
    uint8_t buffer[65536];
    std::vector<uint8_t> onward;
    {
        // Read and noted under one hold of the lock: Arrived finds the bytes either waiting in the
        // socket or among the messages, never between the two.
        std::lock_guard lock(mutex_);
        const ssize_t got = ::recv(stream.from, buffer, sizeof buffer, MSG_DONTWAIT);
        // A return of 0 means the peer closed; EAGAIN means nothing was waiting after all, which
        // keeps the link open.
        if (got <= 0) return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        onward = Note(stream, buffer, static_cast<size_t>(got));
    }
    return SendAll(stream.to, onward.data(), onward.size());
}

std::vector<TcpProxy::Span> TcpProxy::MessagesIn(const std::vector<uint8_t>& bytes) {
    std::vector<Span> messages;
    size_t at = 0;
    while (at < bytes.size()) {
        const long length = MessageLength(bytes.data() + at, bytes.size() - at);
        // A length beyond the bytes at hand is a message not yet whole: with 7 bytes holding one
        // 5-byte message and 2 bytes of the next, one span is returned and the 2 bytes stay for
        // later.
        if (length <= 0 || static_cast<size_t>(length) > bytes.size() - at) break;
        messages.push_back({at, static_cast<size_t>(length)});
        at += static_cast<size_t>(length);
    }
    return messages;
}

std::vector<uint8_t> TcpProxy::Note(Stream& stream, const uint8_t* data, size_t size) {
    const auto now = Clock::now();
    // Without a filter, or past a garbled byte, the bytes go on as they came.
    const bool filtering = filter_ != nullptr && !stream.lost;
    std::vector<uint8_t> onward;
    if (!filtering) onward.assign(data, data + size);
    if (stream.lost) return onward;
    stream.pending.insert(stream.pending.end(), data, data + size);
    size_t used = 0;
    for (const Span& m : MessagesIn(stream.pending)) {
        const uint8_t* message = stream.pending.data() + m.at;
        messages_.push_back({stream.direction, message[0], now});
        if (filtering && filter_(stream.direction, message, m.length))
            onward.insert(onward.end(), message, message + m.length);
        used = m.at + m.length;
    }
    // Only the bytes of whole messages are dropped from pending; a trailing part stays to be
    // joined with the next read.
    stream.pending.erase(stream.pending.begin(), stream.pending.begin() + static_cast<long>(used));
    // A negative length at the front of what remains marks a byte outside the code table; from
    // then on the stream is marked lost, and its later bytes go on unread.
    if (!stream.pending.empty() && MessageLength(stream.pending.data(), stream.pending.size()) < 0) {
        messages_.push_back({stream.direction, stream.pending.front(), now});
        garbled_ = true;
        stream.lost = true;
        if (filtering) onward.insert(onward.end(), stream.pending.begin(), stream.pending.end());
    }
    return onward;
}
