// The TCP transport: whole-message sends and waiting reads on the server's accepted connections
// and on the client connection, the handle-to-slot lookups, the switching of the two ticks around
// socket I/O, and the two recovery operations.
#pragma once

#include <cstdint>
#include <string>

#include "platform/locks.h"
#include "platform/net/tcp_connection.h"

extern platform::CriticalSection SrvSendLock;  // sends on the server's TCP connections
extern platform::CriticalSection CliSendLock;  // sends on the client connection and UDP socket 2

// Sends never wait for the wire: the whole message goes out, or what the socket does not take yet
// waits in the connection's outgoing queue and follows in order as the peer reads, so a peer that
// stops reading holds no thread. A connection whose queue has not moved for IoTimeLimit, or that
// the message would fill past OutgoingQueueLimit, takes nothing: the send fails as one that timed
// out; a server connection whose queue refuses a message is dropped from the event loop as after
// a failed send. No send runs other events. Send: `length` on success, -1 for a length outside
// 1 .. MaxMessageLength, a handle no connection has, or a message not taken; 0 when the connection
// is broken.
// Reads take at most IoTimeLimit.
// Read: `count` on success, -1 for an unknown handle, else the bytes read (the connection is then
// closed). Any thread; only the GUI thread switches the ticks and pumps messages.
int SrvSendBuf(int socketHandle, const uint8_t* message, int length);
int SrvReadBuf(int socketHandle, uint8_t* buffer, int count);
int CliSendBuf(const uint8_t* message, int length);
int CliReadBuf(uint8_t* buffer, int count);
// The ticks' part of the rule above, for a peer that stopped reading while nobody sends to it:
// the first connection whose queue has not moved for IoTimeLimit gets the failed send's line and
// is dropped (the whole server with it when its peer had logged in); true when one was.
bool DropStalledServerSend();
// The same for the client connection, which is reconnected.
bool ReconnectStalledClientSend();
// A server read that cannot complete: "SrvReadBuf: Not complete Reading " and the name logged, and
// the connection with the handle closed when it is still there.
void EndShortServerRead(int socketHandle, const std::string& name);

// The server's accepted connection with the handle; nullptr when it has none (or there is no link).
platform::net::TcpConnectionPtr ServerConnection(int socketHandle);
// Index of the first accepted connection with the handle, -1 when none. Takes no lock.
int FindConnectionIndex(int socketHandle);
// First slot 1 .. count of the peer table with the handle, -1 when none; under AbonLock (read).
int FindPeerSlot(int socketHandle, int count);
// The peer's nick for the log lines, "Unknown" before its login or without a slot.
std::string PeerName(int socketHandle);
// The connection's peer has logged in (bit 1 of its slot).
bool PeerLoggedIn(int socketHandle);

// Timer1 (server tick) and Timer2 (client tick); on other threads they do nothing.
void StopSrvTimer();
void RestartSrvTimer();
void StopCliTimer();
void RestartCliTimer();

// Drops every peer and UDP socket 1, closes the listener and reopens it in server mode or with
// StayServerOn. Throws SocketError when the listener cannot be opened again. A call from a worker
// thread is carried out on the GUI thread.
void TCPServerReset();
// Drops the client connection and UDP socket 2 and arms Timer3 for the reconnection. A call from
// a worker thread is carried out on the GUI thread.
void TCPClientReconnect();
