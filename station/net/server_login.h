// The server's login of a connection: NICPASS gathered and checked, the answers sent, the Doubler
// test; a refusal answers R_PASSWORD_BAD and drops the connection after its trouble.
#pragma once

#include "platform/net/tcp_connection.h"

// The login's 18 bytes after the code byte 75 are taken as they come, each read event taking what
// is waiting, so a slow or silent peer never holds the GUI thread. Within IoTimeLimit of the code
// byte they must all be there; a login cut short, by the peer's close or by the limit, is refused
// with "SrvReadBuf: Not complete Reading " and its connection closed.

// Runs inside the read event after the code byte 75 was taken.
void ServerLoginBegin(const platform::net::TcpConnectionPtr& socket);
// A read event of a connection whose login is being gathered takes its next bytes; false when the
// connection has no login in progress.
bool ServerLoginContinue(const platform::net::TcpConnectionPtr& socket);
// Refuses every login in progress whose time limit has passed (Timer4).
void ServerLoginExpire();
// The disconnect event: a login still in progress was cut short by the peer.
void ServerLoginClosed(int socketHandle);
