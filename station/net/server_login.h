// The server's login of a connection: NICPASS read and checked, the answers sent, the Doubler test.
#pragma once

#include "platform/net/tcp_connection.h"

// Runs inside the read event after the code byte 75 was taken. connectionIndex is -1 when the
// connection was not found among the accepted ones.
void ServerLogin(const platform::net::TcpConnectionPtr& socket, int connectionIndex);
