#include "platform/net/udp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <memory>
#include <mutex>

namespace platform::udp {
namespace {

// One open socket. Its mutex is held for every call on it and by Close, so a descriptor is never
// used after it was closed (and possibly reused by the system for another file).
struct Socket {
    std::mutex Mutex;
    int Fd = -1;
};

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
    auto socket = std::make_shared<Socket>();
    socket->Fd = fd;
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
    std::lock_guard lock(socket->Mutex);
    if (socket->Fd >= 0) ::close(socket->Fd);
    socket->Fd = -1;
}

int LastError() { return lastError; }

int OpenCount() {
    std::lock_guard lock(tableMutex);
    return int(table.size());
}

}  // namespace platform::udp
