/*
 * Connects a TcpClient to its host and port and routes the connection's events to the client's
 * handlers. Open, on the GUI thread, creates a new TcpConnection and wires its events to
 * OnConnect, OnRead, OnWrite, OnError and OnDisconnect. It stores the connection as socket_ under
 * the mutex, then connects at once to a dotted address, or resolves the name on a worker and
 * connects back on the GUI thread. Open and Close called from other threads are queued to the GUI
 * thread with a weak pointer to alive_, so a destroyed client ignores them.
 */
#include "platform/net/tcp_client.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <thread>

#include "platform/abrupt_end.h"
#include "platform/gui.h"

namespace platform::net {
namespace {

bool ParseDotted(const std::string& host, uint32_t& ipv4) {
    in_addr parsed{};
    if (::inet_pton(AF_INET, host.c_str(), &parsed) != 1) return false;
    ipv4 = ntohl(parsed.s_addr);
    return true;
}

// On a worker thread: a lookup may take seconds, and the GUI thread must not stall on it.
// The result goes back to the GUI thread; an attempt closed meanwhile ignores it.
void ResolveThenConnect(std::weak_ptr<TcpConnection> attempt, std::string host, int port,
                        std::function<void(const TcpConnectionPtr&, int code, uint32_t ipv4, int port)> done) {
    std::thread([attempt = std::move(attempt), host = std::move(host), port, done = std::move(done)] {
        const platform::AbruptEndStack endStack;
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        int code = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
        uint32_t ipv4 = 0;
        if (code == 0) {
            // The hints ask for AF_INET only, so the first result's address is a sockaddr_in.
            ipv4 = ntohl(reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr.s_addr);
            ::freeaddrinfo(found);
        } else if (code == EAI_SYSTEM && errno != 0) {
            // With EAI_SYSTEM the cause is in errno, so the code reported is then an errno value,
            // not a negative EAI_ value.
            code = errno;
        }
        platform::RunOnGui([attempt, code, ipv4, port, done] {
            // A closed attempt still held by socket_ runs done, but BeginConnect and ReportError
            // both return at once on a closed connection.
            if (auto connection = attempt.lock()) done(connection, code, ipv4, port);
        });
    }).detach();
}

}  // namespace

// The placeholder is already closed, so Active() is false before the first Open.
TcpClient::TcpClient() : socket_(TcpConnection::CreatePlaceholder()), alive_(std::make_shared<char>(0)) {}

// False raises no OnDisconnect from the destructor.
TcpClient::~TcpClient() { Socket()->CloseNow(false); }

void TcpClient::SetHost(const std::string& host) {
    std::lock_guard<std::mutex> lock(mutex_);
    host_ = host;
}

std::string TcpClient::Host() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return host_;
}

void TcpClient::SetPort(int port) {
    std::lock_guard<std::mutex> lock(mutex_);
    port_ = port;
}

int TcpClient::Port() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return port_;
}

TcpConnectionPtr TcpClient::Socket() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return socket_;
}

bool TcpClient::Active() const { return !Socket()->IsClosed(); }

void TcpClient::SetActive(bool active) {
    if (active) {
        Open();
    } else {
        Close();
    }
}

void TcpClient::Open() {
    if (!TcpConnection::OnGuiThread()) {
        platform::RunOnGui([this, alive = std::weak_ptr<char>(alive_)] {
            if (alive.lock()) Open();
        });
        return;
    }
    // An attempt still connecting counts as active, so a second Open during it does nothing.
    if (Active()) return;
    auto connection = TcpConnection::Create();
    TcpConnection::Events events;
    events.connected = [this](const TcpConnectionPtr& c) {
        if (OnConnect) OnConnect(c);
        // OnConnect may have closed the connection; then reading never starts and OnWrite is
        // skipped.
        if (c->IsClosed()) return;
        c->StartReading();
        if (OnWrite) OnWrite(c);
    };
    events.read = [this](const TcpConnectionPtr& c) {
        if (OnRead) OnRead(c);
    };
    events.error = [this](const TcpConnectionPtr& c, SocketErrorKind kind, int& code) {
        if (OnError) OnError(c, kind, code);
    };
    events.closed = [this](const TcpConnectionPtr& c, bool wasConnected) {
        // A failed attempt never connected, so it gets OnError without OnDisconnect.
        if (wasConnected && OnDisconnect) OnDisconnect(c);
    };
    connection->SetEvents(std::move(events));
    std::string host;
    int port = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        socket_ = connection;
        host = host_;
        port = port_;
    }
    StartAttempt(connection, host, port);
}

void TcpClient::StartAttempt(const TcpConnectionPtr& connection, const std::string& host, int port) {
    uint32_t ipv4 = 0;
    if (ParseDotted(host, ipv4)) {
        connection->BeginConnect(ipv4, port);
        return;
    }
    // The callback captures nothing of the client, so it stays valid after the client is
    // destroyed.
    ResolveThenConnect(connection, host, port, [](const TcpConnectionPtr& c, int code, uint32_t address, int p) {
        if (code != 0) {
            c->ReportError(SocketErrorKind::Lookup, code);
        } else {
            c->BeginConnect(address, p);
        }
    });
}

void TcpClient::Close() {
    if (!TcpConnection::OnGuiThread()) {
        platform::RunOnGui([this, alive = std::weak_ptr<char>(alive_)] {
            if (alive.lock()) Close();
        });
        return;
    }
    // On the placeholder CloseNow returns at once, since it is already closed.
    Socket()->CloseNow(true);
}

}  // namespace platform::net
