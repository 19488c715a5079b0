// The commands of a logged-in peer on its server connection, gathered across read events and
// handed whole to the server's command dispatch, so a peer that holds back the rest of a command
// never holds the GUI thread. A command not whole within IoTimeLimit of its code byte, or cut
// short by the peer's close, is dispatched with the bytes that came: its handler's first read
// beyond them logs "SrvReadBuf: Not complete Reading " and closes the connection, and the handler
// logs its own line, as for any short read.
#pragma once

#include <cstdint>

#include "platform/net/tcp_connection.h"

// Runs inside the read event after a logged-in peer's code byte was taken.
void ServerFrameBegin(const platform::net::TcpConnectionPtr& socket, uint8_t code);
// A read event of a connection whose command is being gathered takes its next bytes; false when
// the connection has no command in progress.
bool ServerFrameContinue(const platform::net::TcpConnectionPtr& socket);
// Dispatches every command in progress whose time limit has passed (Timer4).
void ServerFrameExpire();
// The disconnect event: a command still in progress was cut short by the peer.
void ServerFrameClosed(int socketHandle);
