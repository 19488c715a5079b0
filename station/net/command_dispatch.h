// What each side does with a command after the login, one command byte per read event. The
// tables of both sides are in dispatch_table.cpp.
#pragma once

#include <cstdint>

// Server: a command of a logged-in peer, its code byte already taken from the connection.
void ServerDispatch(int socketHandle, int connectionIndex, uint8_t code);
// Client: a command of the server after the login, its code byte already taken.
void ClientDispatch(uint8_t code);
