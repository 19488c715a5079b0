// The UDP audio link: UDP socket 1 is the server side of a link, UDP socket 2 the client side. A
// receive thread per socket waits on it and reads one datagram a turn, turns 20 ms apart at least
// (while linked, audio that follows audio is read on in the same turn, a few datagrams at most);
// before the link is up it accepts only the hello (server side) or its echo (client side), then connects its socket to that sender, raises the link
// flag (from then on a datagram of any other sender still queued in the socket is dropped), exchanges the announcement flags, hands over stored audio and enables the REMOTE panel.
// While linked each datagram is one command message: audio for the decoder, a flag or a ping.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

// Socket handles of the platform layer, 0 = none; written by the open and close routines.
extern std::atomic<int> UdpSocket1;
extern std::atomic<int> UdpSocket2;
// The socket is open and bound; its receive thread polls it only while set.
extern std::atomic<uint8_t> UdpSocket1Open;
extern std::atomic<uint8_t> UdpSocket2Open;
// The socket is connected to the peer after a valid hello (1) or echo (2); gates every UDP send.
extern std::atomic<uint8_t> UdpLink1;
extern std::atomic<uint8_t> UdpLink2;
// No link has come up since the program started; cleared by either thread at its first link-up.
extern std::atomic<uint8_t> NoUdpLink;
// Link-ups of either side since the program started; raised before NoUdpLink is cleared.
extern std::atomic<uint32_t> UdpLinkUps;
// TCP socket handle of the logged-in peer whose hello brought link 1 up, 0 when none; the server
// thread stamps that peer's slot for every datagram.
extern std::atomic<int32_t> UdpPeerHandle;
// ServerUdpIP as an IPv4 address (host order): the only sender whose echo thread 2 accepts.
extern std::atomic<uint32_t> ServerUdpAddress;

// Closes a socket still open and puts every value above, and ServerUdpIP, back to its load-time
// value.
void ResetUdpLinkState();

// Starts the socket layer with the requested version; 0 = success (the POSIX layer needs no start).
int WinsockStartup(uint8_t major, uint8_t minor);
void WinsockCleanup();

// Opens UDP socket 1 bound to LocalIP, port Port2: 0, 100 when already open, else the error code.
int UDPOpenSocket1();
// Opens UDP socket 2 bound to any local address, port ClientPort2: 0, 101 when already open, else
// the error code.
int UDPOpenSocket2();
// Clear the link and open flags, give the receive thread time to finish its turn, then close.
void UDPCloseSocket1();
void UDPCloseSocket2();

// A plain send on the connected socket: the bytes sent, or -1 (no socket, or the send failed).
// Senders on socket 2 hold CliSendLock, as UDPCloseSocket2 does around the close.
int UdpSend1(const uint8_t* data, int size);
int UdpSend2(const uint8_t* data, int size);
// The client's UDP ping: one R_PING on socket 2, the bytes sent; the caller holds CliSendLock.
int UDPSendPing2();

// The client's answer to R_IP: opens UDP socket 2 ("UDPOpenSocket2 Error = " on the client log
// when that fails, the hello is tried anyway), notes ServerUdpIP and sends the UdpHello to it at
// ServerPort2. True when the hello went out; then the announcement schedule starts afresh
// (LastAdvTime, LastFinishTime, LastPttTime) and thread 2 repeats the hello every second until the
// echo comes. A failed send logs "CliRD1: Sending NICPASS ERROR! = ".
bool ClientStartUdpLink(const std::string& serverIp);

// The thread procedures; the argument is the thread's own record, given by the start routines.
uint32_t UdpReadThread(void* self);
uint32_t UdpReadThread2(void* self);

// Create the threads (BeginWork); false when the thread could not be created.
bool StartUdpReadThread();
bool StartUdpReadThread2();
// Wakes both threads and waits, bounded, for them to leave their loops after their run flags were
// cleared; a thread still busy then is logged and told to end at its next turn.
void JoinUdpThreads();
