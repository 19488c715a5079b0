/*
 * Runs the TCP listener on POSIX sockets, with a Qt socket notifier driving accepts on the GUI
 * thread. Open makes a nonblocking socket, binds and listens, then the notifier calls
 * AcceptPending for each readiness. AcceptPending accepts every waiting connection, routes its
 * events to the server's callbacks, appends it to connections_ under listMutex_, raises
 * OnClientConnect and only then starts reading. A connection leaves the list through its closed
 * event or through Close, which shuts the listener before closing connections from the back.
 */
#include "platform/net/tcp_server.h"

#include <QSocketNotifier>
#include <QTimer>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>

#include "platform/gui.h"

namespace platform::net {
namespace {

// While the process is out of descriptors a pending connection keeps the listener readable;
// the watch pauses instead of spinning.
constexpr int kAcceptRetryMs = 100;

}  // namespace

// Queued closes hold weak copies of this token, so they expire once the server is destroyed.
TcpServer::TcpServer() : alive_(std::make_shared<char>(0)) {}

TcpServer::~TcpServer() {
    CloseListener();
    std::vector<TcpConnectionPtr> open;
    {
        std::lock_guard<std::mutex> lock(listMutex_);
        // The list is emptied under the lock, and the connections are closed only after the lock
        // is released.
        open.swap(connections_);
    }
    for (auto& connection : open) connection->CloseNow(false);
}

void TcpServer::SetActive(bool active) {
    if (active) {
        Open();
    } else {
        Close();
    }
}

void TcpServer::Open() {
    if (!TcpConnection::OnGuiThread()) throw std::logic_error("TcpServer::Open must run on the GUI thread");
    if (listenFd_ >= 0) return;
    // Throwing before listenFd_, the notifier or listening_ are set means a failed Open leaves the
    // server inactive, and the half-made descriptor is closed first.
    auto fail = [this](int fd, int code) {
        if (fd >= 0) ::close(fd);
        throw SocketError(code, "Cannot listen on port " + std::to_string(port_) + ": " +
                                    std::system_category().message(code));
    };
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) fail(-1, errno);
    int on = 1;
    if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) fail(fd, errno);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    any.sin_port = htons(static_cast<uint16_t>(port_));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0) fail(fd, errno);
    if (::listen(fd, SOMAXCONN) != 0) fail(fd, errno);
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    // With port_ 0 the system picks a free port and getsockname reports it; if getsockname fails,
    // boundPort_ stays unchanged.
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) == 0) boundPort_ = ntohs(bound.sin_port);

    listenFd_ = fd;
    listenNotifier_ = new QSocketNotifier(fd, QSocketNotifier::Read);
    // The notifier is the connection's context object, so deleting it in CloseListener also drops
    // this connection.
    QObject::connect(listenNotifier_, &QSocketNotifier::activated, listenNotifier_, [this] { AcceptPending(); });
    listening_ = true;
}

void TcpServer::Close() {
    if (!TcpConnection::OnGuiThread()) {
        platform::RunOnGui([this, alive = std::weak_ptr<char>(alive_)] {
            if (alive.lock()) Close();
        });
        return;
    }
    // The listener first, so that no connection is accepted while the others close.
    CloseListener();
    // Each turn takes the last connection under the lock but closes it outside the lock, because
    // its closed event calls Remove, which locks the non-recursive listMutex_ again.
    for (;;) {
        TcpConnectionPtr last;
        {
            std::lock_guard<std::mutex> lock(listMutex_);
            if (connections_.empty()) break;
            last = connections_.back();
        }
        last->CloseNow(true);
        Remove(last);  // in case the connection was closed without its event reaching us
    }
}

void TcpServer::CloseListener() {
    if (listenNotifier_ != nullptr) {
        // Disconnecting stops queued activations from calling AcceptPending. deleteLater is needed
        // because Close can run inside the notifier's own handler, through OnClientConnect.
        listenNotifier_->disconnect();
        listenNotifier_->setEnabled(false);
        listenNotifier_->deleteLater();
        listenNotifier_ = nullptr;
    }
    if (listenFd_ >= 0) ::close(listenFd_);
    listenFd_ = -1;
    listening_ = false;
    boundPort_ = 0;
}

int TcpServer::ActiveConnections() const {
    std::lock_guard<std::mutex> lock(listMutex_);
    return static_cast<int>(connections_.size());
}

TcpConnectionPtr TcpServer::Connections(int index) const {
    std::lock_guard<std::mutex> lock(listMutex_);
    if (index < 0 || index >= static_cast<int>(connections_.size())) {
        throw std::out_of_range("TcpServer::Connections: index " + std::to_string(index) + " of " +
                                std::to_string(connections_.size()));
    }
    return connections_[static_cast<size_t>(index)];
}

TcpConnectionPtr TcpServer::FindConnection(int socketHandle) const {
    std::lock_guard<std::mutex> lock(listMutex_);
    for (const auto& connection : connections_) {
        if (connection->SocketHandle() == socketHandle) return connection;
    }
    return nullptr;
}

void TcpServer::Remove(const TcpConnectionPtr& connection) {
    std::lock_guard<std::mutex> lock(listMutex_);
    connections_.erase(std::remove(connections_.begin(), connections_.end(), connection), connections_.end());
}

void TcpServer::AcceptPending() {
    // The loop ends on any accept failure, or when a handler closed the listener during
    // OnClientConnect.
    while (listenFd_ >= 0) {
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            // These failures concern one aborted or interrupted connection, so the next one is
            // tried. EAGAIN falls through to the return.
            if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO) continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // Out of descriptors or memory, the notifier is paused for kAcceptRetryMs. The
                // timer is tied to the notifier, so it is dropped if the notifier is deleted
                // first.
                listenNotifier_->setEnabled(false);
                QTimer::singleShot(kAcceptRetryMs, listenNotifier_, [this] {
                    if (listenNotifier_ != nullptr) listenNotifier_->setEnabled(true);
                });
            }
            return;
        }
        auto connection = TcpConnection::Create();
        TcpConnection::Events events;
        events.read = [this](const TcpConnectionPtr& c) {
            if (OnClientRead) OnClientRead(c);
        };
        events.error = [this](const TcpConnectionPtr& c, SocketErrorKind kind, int& code) {
            if (OnClientError) OnClientError(c, kind, code);
        };
        // The connection is removed before OnClientDisconnect, so handlers never see it in the
        // list.
        events.closed = [this](const TcpConnectionPtr& c, bool) {
            Remove(c);
            if (OnClientDisconnect) OnClientDisconnect(c);
        };
        connection->SetEvents(std::move(events));
        connection->AttachAccepted(fd);
        {
            std::lock_guard<std::mutex> lock(listMutex_);
            connections_.push_back(connection);
        }
        // Read events start after the connect event, which may have closed the connection.
        try {
            if (OnClientConnect) OnClientConnect(connection);
        } catch (...) {
            connection->StartReading();
            throw;
        }
        connection->StartReading();
    }
}

}  // namespace platform::net
