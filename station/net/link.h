// The station's TCP link as one object: the two socket components with their events, and the
// link's five timers with their ticks. The window builds it and keeps it, for its menu and its
// panels; what the link shows goes through the LinkView the window installs.
#pragma once

#include "platform/net/socket_error.h"
#include "platform/net/tcp_connection.h"

namespace platform::net {
class TcpServer;
class TcpClient;
}  // namespace platform::net

class QTimer;

class StationLink {
public:
    // Builds the sockets and the timers (Timer1 5 s, Timer2 0.5 s, Timer3 1 s, Timer4 0.5 s,
    // Timer5 0.2 s, none started) and becomes TheLink until it is destroyed.
    StationLink();
    // The sockets close what they hold without raising events.
    ~StationLink();
    StationLink(const StationLink&) = delete;
    StationLink& operator=(const StationLink&) = delete;

    // The Network menu: Connect opens the listener of a station that stays server and starts the
    // client's connection attempt; DisConnect closes both; Reset connections resets the side in
    // use. StopConnecting ends a client's attempt (the info panel's STOP).
    void Connect();
    void Disconnect();
    void ResetConnections();
    void StopConnecting();

    // Events of the two socket components.
    void ServerSocket1ClientConnect(const platform::net::TcpConnectionPtr& socket);
    void ServerSocket1ClientDisconnect(const platform::net::TcpConnectionPtr& socket);
    void ServerSocket1ClientError(const platform::net::TcpConnectionPtr& socket,
                                  platform::net::SocketErrorKind kind, int& errorCode);
    void ServerSocket1ClientRead(const platform::net::TcpConnectionPtr& socket);
    void ClientSocket1Connect(const platform::net::TcpConnectionPtr& socket);
    void ClientSocket1Write(const platform::net::TcpConnectionPtr& socket);
    void ClientSocket1Read(const platform::net::TcpConnectionPtr& socket);
    void ClientSocket1Disconnect(const platform::net::TcpConnectionPtr& socket);
    void ClientSocket1Error(const platform::net::TcpConnectionPtr& socket,
                            platform::net::SocketErrorKind kind, int& errorCode);

    // Ticks: the server's time-outs and the peer's announcement (Timer1); the client's ping and
    // time-out (Timer2); the client's reconnection (Timer3); the read re-arming of the server
    // (Timer4) and of the client (Timer5).
    void Timer1Timer();
    void Timer2Timer();
    void Timer3Timer();
    void Timer4Timer();
    void Timer5Timer();

    // The listener with its accepted connections, and the client connection.
    platform::net::TcpServer* ServerSocket1 = nullptr;
    platform::net::TcpClient* ClientSocket1 = nullptr;
    QTimer* Timer1 = nullptr;
    QTimer* Timer2 = nullptr;
    QTimer* Timer3 = nullptr;
    QTimer* Timer4 = nullptr;
    QTimer* Timer5 = nullptr;

private:
    void BuildTimers();
    void BindSocketEvents();
};

// The newest link still alive; nullptr while there is none.
extern StationLink* TheLink;
