/*
 * Builds a StationLink's five timers and two socket components and routes every socket event and
 * timer tick to the link's member handlers. It also keeps a list of the live links, so that
 * TheLink names the newest one still alive. Each handler lambda captures this. The destructor
 * deletes the sockets and timers the link owns.
 */
#include "station/net/link.h"

#include <QTimer>

#include <algorithm>
#include <vector>

#include "platform/net/tcp_client.h"
#include "platform/net/tcp_server.h"
#include "station/net/tick_schedule.h"

using platform::net::SocketErrorKind;
using platform::net::TcpConnectionPtr;

StationLink* TheLink = nullptr;

namespace {

// The links alive, oldest first: a second window built and destroyed while the first one lives
// hands the link back to the first.
std::vector<StationLink*>& LiveLinks() {
    // The list is a function-local static, so it is built on first use, before any link is added.
    static std::vector<StationLink*> links;
    return links;
}

}  // namespace

StationLink::StationLink() {
    BuildTimers();
    BindSocketEvents();
    LiveLinks().push_back(this);
    // The newest link takes over TheLink even while an older one lives.
    TheLink = this;
}

StationLink::~StationLink() {
    std::vector<StationLink*>& links = LiveLinks();
    links.erase(std::remove(links.begin(), links.end(), this), links.end());
    // Only this link is removed: destroying an older link keeps TheLink on a newer one, and with
    // none left TheLink is nullptr.
    TheLink = links.empty() ? nullptr : links.back();
    delete ServerSocket1;
    delete ClientSocket1;
    for (QTimer* timer : {Timer1, Timer2, Timer3, Timer4, Timer5}) delete timer;
}

void StationLink::BuildTimers() {
    Timer1 = NewTick(nullptr, "Timer1", 5000);
    Timer2 = NewTick(nullptr, "Timer2", 500);
    Timer3 = NewTick(nullptr, "Timer3", 1000);
    Timer4 = NewTick(nullptr, "Timer4", 500);
    Timer5 = NewTick(nullptr, "Timer5", 200);
    // The timer itself is the context object, so each connection ends when its timer is deleted in
    // the destructor.
    QObject::connect(Timer1, &QTimer::timeout, Timer1, [this] { Timer1Timer(); });
    QObject::connect(Timer2, &QTimer::timeout, Timer2, [this] { Timer2Timer(); });
    QObject::connect(Timer3, &QTimer::timeout, Timer3, [this] { Timer3Timer(); });
    QObject::connect(Timer4, &QTimer::timeout, Timer4, [this] { Timer4Timer(); });
    QObject::connect(Timer5, &QTimer::timeout, Timer5, [this] { Timer5Timer(); });
}

void StationLink::BindSocketEvents() {
    ServerSocket1 = new platform::net::TcpServer();
    ServerSocket1->OnClientConnect = [this](const TcpConnectionPtr& c) { ServerSocket1ClientConnect(c); };
    ServerSocket1->OnClientDisconnect = [this](const TcpConnectionPtr& c) { ServerSocket1ClientDisconnect(c); };
    ServerSocket1->OnClientRead = [this](const TcpConnectionPtr& c) { ServerSocket1ClientRead(c); };
    // The error code is passed by reference, so the handler can change it for the server
    // component.
    ServerSocket1->OnClientError = [this](const TcpConnectionPtr& c, SocketErrorKind kind, int& code) {
        ServerSocket1ClientError(c, kind, code);
    };
    ClientSocket1 = new platform::net::TcpClient();
    ClientSocket1->OnConnect = [this](const TcpConnectionPtr& c) { ClientSocket1Connect(c); };
    ClientSocket1->OnWrite = [this](const TcpConnectionPtr& c) { ClientSocket1Write(c); };
    ClientSocket1->OnRead = [this](const TcpConnectionPtr& c) { ClientSocket1Read(c); };
    ClientSocket1->OnDisconnect = [this](const TcpConnectionPtr& c) { ClientSocket1Disconnect(c); };
    // The client takes the same error signature as the server's accepted connections.
    ClientSocket1->OnError = [this](const TcpConnectionPtr& c, SocketErrorKind kind, int& code) {
        ClientSocket1Error(c, kind, code);
    };
}
