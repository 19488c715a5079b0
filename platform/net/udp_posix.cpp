#include "platform/net/udp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>

namespace platform::udp {
namespace {

// One open socket. Its mutex is held for every call on it and by Close, so a descriptor is never
// used after it was closed (and possibly reused by the system for another file). A wait cannot hold
// the mutex while it sleeps; it is counted instead, and Close wakes it through CloseWake and closes
// the descriptor only once no wait is left on it.
struct Socket {
    std::mutex Mutex;
    std::condition_variable NoWaiters;
    int Fd = -1;
    int CloseWake = -1;  // an eventfd, signalled by Close
    int Waiters = 0;
    bool Closing = false;
};

// When the wake-up could not be created nobody can end a wait early: such waits end after this
// time, so a stop is still seen soon.
constexpr int UnwakeableWaitMs = 20;

void SignalEventFd(int fd) {
    const uint64_t one = 1;
    // A full counter is signalled already; any other failure leaves the wait to its time.
    [[maybe_unused]] const ssize_t written = ::write(fd, &one, sizeof one);
}

std::mutex tableMutex;
std::map<int, std::shared_ptr<Socket>> table;
int nextHandle = 1;

thread_local int lastError = 0;

std::shared_ptr<Socket> Find(int handle) {
    std::lock_guard lock(tableMutex);
    const auto it = table.find(handle);
    return it == table.end() ? nullptr : it->second;
}

sockaddr_in ToSockaddr(const Endpoint& endpoint) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(endpoint.Address);
    address.sin_port = htons(endpoint.Port);
    return address;
}

int Fail(int code) {
    lastError = code;
    return code;
}

// Runs fn(fd) under the socket's mutex; EBADF when the handle names no open socket.
template <typename Fn>
int WithSocket(int handle, int failed, Fn fn) {
    const std::shared_ptr<Socket> socket = Find(handle);
    if (socket == nullptr) {
        lastError = EBADF;
        return failed;
    }
    std::lock_guard lock(socket->Mutex);
    if (socket->Fd < 0) {
        lastError = EBADF;
        return failed;
    }
    return fn(socket->Fd);
}

}  // namespace

bool ParseIpv4(const std::string& text, uint32_t& address) {
    in_addr parsed{};
    if (::inet_aton(text.c_str(), &parsed) == 0) {
        lastError = EINVAL;
        return false;
    }
    address = ntohl(parsed.s_addr);
    return true;
}

std::string FormatIpv4(uint32_t address) {
    in_addr value{};
    value.s_addr = htonl(address);
    char text[INET_ADDRSTRLEN] = {};
    return ::inet_ntop(AF_INET, &value, text, sizeof text) != nullptr ? text : "";
}

int Create(int& handle) {
    handle = 0;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd < 0) return Fail(errno);
    const int closeWake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (closeWake < 0) {
        const int code = errno;
        ::close(fd);
        return Fail(code);
    }
    auto socket = std::make_shared<Socket>();
    socket->Fd = fd;
    socket->CloseWake = closeWake;
    std::lock_guard lock(tableMutex);
    handle = nextHandle++;
    table.emplace(handle, std::move(socket));
    return 0;
}

int Bind(int handle, const Endpoint& local) {
    return WithSocket(handle, EBADF, [&](int fd) {
        const sockaddr_in address = ToSockaddr(local);
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return Fail(errno);
        return 0;
    });
}

int Connect(int handle, const Endpoint& remote) {
    return WithSocket(handle, EBADF, [&](int fd) {
        const sockaddr_in address = ToSockaddr(remote);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return Fail(errno);
        return 0;
    });
}

int LocalEndpoint(int handle, Endpoint& local) {
    return WithSocket(handle, EBADF, [&](int fd) {
        sockaddr_in address{};
        socklen_t length = sizeof address;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return Fail(errno);
        local.Address = ntohl(address.sin_addr.s_addr);
        local.Port = ntohs(address.sin_port);
        return 0;
    });
}

int Send(int handle, const void* data, int size) {
    if (size < 0) return -1;
    return WithSocket(handle, -1, [&](int fd) {
        const ssize_t sent = ::send(fd, data, size_t(size), MSG_NOSIGNAL);
        if (sent < 0) {
            lastError = errno;
            return -1;
        }
        return int(sent);
    });
}

int SendTo(int handle, const void* data, int size, const Endpoint& to) {
    if (size < 0) return -1;
    return WithSocket(handle, -1, [&](int fd) {
        const sockaddr_in address = ToSockaddr(to);
        const ssize_t sent = ::sendto(fd, data, size_t(size), MSG_NOSIGNAL,
                                      reinterpret_cast<const sockaddr*>(&address), sizeof address);
        if (sent < 0) {
            lastError = errno;
            return -1;
        }
        return int(sent);
    });
}

int BytesWaiting(int handle) {
    return WithSocket(handle, -1, [&](int fd) {
        int waiting = 0;
        if (::ioctl(fd, FIONREAD, &waiting) != 0) {
            lastError = errno;
            return -1;
        }
        return waiting;
    });
}

int ReceiveFrom(int handle, void* data, int size, Endpoint& from) {
    if (size < 0) return -1;
    return WithSocket(handle, -1, [&](int fd) {
        sockaddr_in sender{};
        socklen_t length = sizeof sender;
        const ssize_t got = ::recvfrom(fd, data, size_t(size), MSG_DONTWAIT,
                                       reinterpret_cast<sockaddr*>(&sender), &length);
        if (got < 0) {
            lastError = errno;
            return -1;
        }
        from.Address = ntohl(sender.sin_addr.s_addr);
        from.Port = ntohs(sender.sin_port);
        return int(got);
    });
}

void Close(int handle) {
    std::shared_ptr<Socket> socket;
    {
        std::lock_guard lock(tableMutex);
        const auto it = table.find(handle);
        if (it == table.end()) return;
        socket = std::move(it->second);
        table.erase(it);
    }
    std::unique_lock lock(socket->Mutex);
    socket->Closing = true;
    if (socket->Waiters > 0) {
        SignalEventFd(socket->CloseWake);
        socket->NoWaiters.wait(lock, [&] { return socket->Waiters == 0; });
    }
    if (socket->Fd >= 0) ::close(socket->Fd);
    if (socket->CloseWake >= 0) ::close(socket->CloseWake);
    socket->Fd = -1;
    socket->CloseWake = -1;
}

WakeEvent::WakeEvent() : id_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

WakeEvent::~WakeEvent() {
    if (id_ >= 0) ::close(id_);
}

void WakeEvent::Signal() {
    if (id_ >= 0) SignalEventFd(id_);
}

void WakeEvent::Clear() {
    if (id_ < 0) return;
    uint64_t count = 0;
    // One read resets the counter; none to read (EAGAIN) means it was clear already.
    [[maybe_unused]] const ssize_t got = ::read(id_, &count, sizeof count);
}

WaitResult WaitReadable(int handle, const WakeEvent& wake, int timeoutMs) {
    if (wake.Id() < 0 && (timeoutMs < 0 || timeoutMs > UnwakeableWaitMs)) timeoutMs = UnwakeableWaitMs;
    pollfd watched[3] = {{wake.Id(), POLLIN, 0}, {-1, POLLIN, 0}, {-1, POLLIN, 0}};
    std::shared_ptr<Socket> socket;
    if (handle != 0) {
        socket = Find(handle);
        if (socket == nullptr) return WaitResult::Closed;
        std::lock_guard lock(socket->Mutex);
        if (socket->Fd < 0 || socket->Closing) return WaitResult::Closed;
        ++socket->Waiters;
        watched[1].fd = socket->Fd;
        watched[2].fd = socket->CloseWake;
    }

    // A signal that interrupts the wait does not lengthen it.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int ready = 0;
    int failure = 0;
    for (;;) {
        int left = -1;
        if (timeoutMs >= 0) {
            const auto rest = std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            left = rest.count() > 0 ? int(rest.count()) : 0;
        }
        ready = ::poll(watched, handle != 0 ? 3 : 1, left);
        if (ready >= 0 || errno != EINTR) break;
    }
    if (ready < 0) failure = errno;

    if (socket != nullptr) {
        std::lock_guard lock(socket->Mutex);
        if (--socket->Waiters == 0) socket->NoWaiters.notify_all();
    }
    if (ready < 0) {
        lastError = failure;
        return WaitResult::Failed;
    }
    if (watched[0].revents != 0) return WaitResult::Woken;
    if (watched[2].revents != 0 || (watched[1].revents & POLLNVAL) != 0) return WaitResult::Closed;
    // An error waiting on the socket (a refused send's notice) is read off like a datagram.
    if (watched[1].revents != 0) return WaitResult::Readable;
    return WaitResult::TimedOut;
}

int LastError() { return lastError; }

int OpenCount() {
    std::lock_guard lock(tableMutex);
    return int(table.size());
}

}  // namespace platform::udp
