/*
 * Drives the Qt event loop of the calling thread in short slices until a condition holds or a
 * deadline passes, and supplies plain POSIX TCP sockets on the loopback address that act as the
 * far end of connections to the code under test. RawPeer owns a single descriptor: it moves but
 * does not copy, and it closes the descriptor on destruction, on move assignment and on Close.
 * Every read waits with poll and then calls a non-blocking recv, so each wait is bounded by a
 * deadline measured on the steady clock. RawListener binds port 0 so the system chooses a free
 * port, reads that port back, and hands out each accepted connection as a RawPeer.
 */
#include "net_test_support.h"

#include <QCoreApplication>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "loopback_address.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace nettest {
namespace {

using Clock = std::chrono::steady_clock;

// A failed getsockname gives 0, which a caller reads as no port.
int PortOf(int fd) {
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) != 0) return 0;
    return ntohs(bound.sin_port);
}

// A timeout or a poll error both give false; a timeout of 0 only checks what is ready now.
bool WaitReadable(int fd, int timeoutMs) {
    pollfd watch{fd, POLLIN, 0};
    return ::poll(&watch, 1, timeoutMs) > 0;
}

int RemainingMs(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Clamping at 0 keeps a passed deadline from reaching poll as a negative timeout, which poll
    // treats as waiting forever.
    return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

bool PumpUntil(const std::function<bool()>& done, int timeoutMs) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // The condition is tested before the deadline, so a condition already true returns true even
    // with a timeout of 0. Each turn runs at most 5 ms of events, and the 1 ms sleep keeps the
    // loop from spinning when no events come.
    while (!done()) {
        if (Clock::now() >= deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void PumpFor(int ms) {
    auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    // The condition here is the passing of time itself, and the outer bound of ms + 1000 always
    // ends later, so the result needs no check.
    PumpUntil([&] { return Clock::now() >= deadline; }, ms + 1000);
}

RawPeer& RawPeer::operator=(RawPeer&& other) noexcept {
    // Without this check, self-assignment would close the descriptor and then keep the closed
    // number.
    if (this != &other) {
        Close();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

RawPeer::~RawPeer() { Close(); }

RawPeer RawPeer::Connect(int port, int receiveBuffer) { return ConnectFrom(std::string(), port, receiveBuffer); }

RawPeer RawPeer::ConnectFrom(const std::string& from, int port, int receiveBuffer) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket failed");
    // The buffer is set before connect because the receive window is settled during the handshake;
    // a failure of setsockopt is ignored.
    if (receiveBuffer > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    if (!from.empty()) {
        // Port 0 leaves the local port to the system; only the address is replaced by from, for
        // example 127.0.0.2. inet_pton returns 1 only for a valid dotted address.
        sockaddr_in own = Loopback(0);
        if (::inet_pton(AF_INET, from.c_str(), &own.sin_addr) != 1 ||
            ::bind(fd, reinterpret_cast<sockaddr*>(&own), sizeof own) != 0) {
            ::close(fd);
            throw std::runtime_error("bind to " + from + " failed");
        }
    }
    sockaddr_in to = Loopback(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        // On each failure path the descriptor is closed before throwing.
        throw std::runtime_error("connect to 127.0.0.1 failed");
    }
    return RawPeer(fd);
}

int RawPeer::LocalPort() const { return PortOf(fd_); }

int RawPeer::RemotePort() const {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    if (::getpeername(fd_, reinterpret_cast<sockaddr*>(&peer), &length) != 0) return 0;
    return ntohs(peer.sin_port);
}

void RawPeer::Send(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // send may take fewer bytes than asked, so the loop resends the rest. MSG_NOSIGNAL turns a
        // write to a closed peer into an error return instead of SIGPIPE, and EINTR is retried.
        ssize_t sent = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (sent <= 0) {
            if (sent < 0 && errno == EINTR) continue;
            const std::string why = sent < 0 ? std::strerror(errno) : "nothing sent";
            throw std::runtime_error("raw send failed: " + why);
        }
        done += static_cast<size_t>(sent);
    }
}

bool RawPeer::SendWithin(const std::string& bytes, int timeoutMs) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    size_t done = 0;
    while (done < bytes.size()) {
        // MSG_DONTWAIT makes a full send buffer return EAGAIN instead of blocking. That case, or a
        // return of 0, goes to a poll for room bounded by the time left. Any other error means the
        // peer has gone.
        ssize_t sent = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            done += static_cast<size_t>(sent);
            continue;
        }
        if (sent < 0 && errno == EINTR) continue;
        if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
        pollfd watch{fd_, POLLOUT, 0};
        const int left = RemainingMs(deadline);
        if (left == 0 || ::poll(&watch, 1, left) <= 0) return false;
        // An error or hang-up reported by poll means the other end closed or reset, so the send
        // gives up instead of retrying.
        if ((watch.revents & (POLLERR | POLLHUP)) != 0) return false;
    }
    return true;
}

std::string RawPeer::ReadSome(int timeoutMs, size_t max) {
    std::string got;
    if (!WaitReadable(fd_, timeoutMs)) return got;
    got.resize(max);
    // A single recv follows readiness. End of stream or an error gives an empty string, the same
    // as a timeout, so the caller cannot tell silence from an end.
    ssize_t n = ::recv(fd_, got.data(), max, MSG_DONTWAIT);
    got.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return got;
}

std::string RawPeer::ReadExactly(size_t count, int timeoutMs) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string got;
    while (got.size() < count) {
        int left = RemainingMs(deadline);
        if (left == 0 || !WaitReadable(fd_, left)) break;
        char chunk[65536];
        // The chunk is capped at the bytes still wanted, so nothing after count is consumed. For
        // example, with count 10, a first read of 4 asks for at most 6 next time.
        size_t want = std::min(sizeof chunk, count - got.size());
        ssize_t n = ::recv(fd_, chunk, want, MSG_DONTWAIT);
        // End of stream stops early with fewer bytes. Other errors are passed over, and the loop
        // tries again until the deadline.
        if (n == 0) break;
        if (n > 0) got.append(chunk, static_cast<size_t>(n));
    }
    return got;
}

size_t RawPeer::CountToEnd(int timeoutMs) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    size_t total = 0;
    char sink[65536];
    while (WaitReadable(fd_, RemainingMs(deadline))) {
        ssize_t n = ::recv(fd_, sink, sizeof sink, MSG_DONTWAIT);
        if (n == 0) break;
        if (n > 0) total += static_cast<size_t>(n);
        // Only EAGAIN and EINTR keep the loop going; end of stream, another error or the deadline
        // ends the count.
        if (n < 0 && errno != EAGAIN && errno != EINTR) break;
    }
    return total;
}

bool RawPeer::WaitForEnd(int timeoutMs) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    char sink[4096];
    for (;;) {
        if (!WaitReadable(fd_, RemainingMs(deadline))) return false;
        ssize_t n = ::recv(fd_, sink, sizeof sink, MSG_DONTWAIT);
        if (n == 0) return true;
        // Data that arrives is read and thrown away.
        if (n < 0 && errno != EAGAIN && errno != EINTR) return true;  // reset counts as an end too
        // poll with 0 ms still reports waiting data, so without this check a peer that keeps
        // sending would hold the loop past its deadline.
        if (RemainingMs(deadline) == 0) return false;
    }
}

bool RawPeer::WaitForEndUnread(int timeoutMs) const {
    // Without POLLIN the poll wakes only for the other end's close (POLLRDHUP) or reset (POLLERR,
    // POLLHUP), not for the data waiting.
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        pollfd watch{fd_, POLLRDHUP, 0};
        const int ready = ::poll(&watch, 1, RemainingMs(deadline));
        // Only EINTR repeats the poll. Otherwise a ready socket means a close or reset came, and a
        // timeout or other error gives false.
        if (ready >= 0 || errno != EINTR) return ready > 0;
    }
}

bool RawPeer::ShrinkOtherEndSendBuffer(int bytes) const {
    const int own = LocalPort();
    // Scans this process's descriptor numbers 0 to 4095 for a socket whose remote port equals this
    // peer's local port, that is the accepted end inside the code under test. Descriptors that are
    // not sockets fail getpeername and are skipped; only the port is compared, and the first match
    // is used.
    for (int fd = 0; fd < 4096; ++fd) {
        if (fd == fd_) continue;
        sockaddr_in end{};
        socklen_t length = sizeof end;
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&end), &length) != 0 || end.sin_family != AF_INET ||
            ntohs(end.sin_port) != own)
            continue;
        return ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes) == 0;
    }
    return false;
}

void RawPeer::Reset() {
    // Linger on with a time of 0 makes close drop unsent data and send a reset instead of a normal
    // close.
    linger hard{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    Close();
}

void RawPeer::Close() {
    if (fd_ >= 0) ::close(fd_);
    // Setting -1 makes a later Close or the destructor do nothing.
    fd_ = -1;
}

RawListener::RawListener(int receiveBuffer) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Set before listen, so that every accepted connection has it from its first segment.
    if (fd_ >= 0 && receiveBuffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in any = Loopback(0);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0 || ::listen(fd_, 16) != 0) {
        throw std::runtime_error("raw listener failed");
    }
    // Binding port 0 let the system choose a port, which is read back here for Port().
    port_ = PortOf(fd_);
}

RawListener::~RawListener() {
    if (fd_ >= 0) ::close(fd_);
}

RawPeer RawListener::Accept(int timeoutMs) {
    if (!WaitReadable(fd_, timeoutMs)) return RawPeer();
    // A failed accept4 returns -1, which gives an invalid peer just as a timeout does.
    return RawPeer(::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC));
}

}  // namespace nettest
