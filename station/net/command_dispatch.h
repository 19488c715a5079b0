// What each side does with a command after the login, one command byte per read event. The
// tables of both sides are in dispatch_table.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Server: a command of a logged-in peer as gathered from its connection, code byte first. The
// handler reads its payload from the message; a read beyond its end is a short read, which logs
// "SrvReadBuf: Not complete Reading " with the peer's name and closes the connection.
void ServerDispatch(int socketHandle, const std::vector<uint8_t>& message, const std::string& peerName);
// Client: a command of the server after the login, its code byte already taken.
void ClientDispatch(uint8_t code);
