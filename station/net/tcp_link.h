// The TCP link as the start-up, the shutdown and the menu reach it: the listener, the client
// connection and the status bar, with the link's state and transport.
#pragma once

#include <cstdint>
#include <string>

#include "station/net/tcp_state.h"
#include "station/net/tcp_transport.h"

// Listens on Port1; on failure the error is logged and shown, and the result is false.
bool OpenServerSocket();
void CloseServerSocket();
// Host ReconnectHost, port ServerPort1; the attempt starts and Timer3 is armed.
void StartClientConnection();
void CloseClientSocket();

// The mode and connection texts of the status bar; true while the peer is linked (server: an
// accepted connection and UDP link 1; client: the connection and UDP link 2).
bool FillStatusBar();

// The trouble of one connection (a refused or failed login, a socket error, a time-out): when its
// peer has logged in, the link is that peer's and the whole server is reset; a connection that has
// not logged in is closed alone, so that a stranger who reaches the port cannot cut the link.
// loggedIn is the peer's state before the trouble. Throws as TCPServerReset does.
void DropAfterTrouble(int socketHandle, bool loggedIn);

// Removes the first slot 1 .. maxAb holding the handle, moving every later row down one place.
// Call with AbonLock held for writing.
void SrvCleanAbon(int socketHandle);
