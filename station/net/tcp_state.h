// State of the TCP link shared by the server and client routines, their events and their ticks.
// Written on the GUI thread unless a line says otherwise.
#pragma once

#include <atomic>
#include <cstdint>

// Server side.
extern std::atomic<uint8_t> SrvReadIdle;      // 0 while the server read event works on a command
extern std::atomic<uint8_t> SrvTimerAllowed;  // RestartSrvTimer may switch Timer1 on
extern int32_t UdpSocket1Owner;  // the connection whose login opened UDP socket 1; 0 for none

// Client side.
extern std::atomic<uint8_t> CliLoggedIn;      // the server answered the login with R_PASSWORD_OK
extern std::atomic<uint8_t> CliAnswerPending; // a connect, login or read event is being handled
extern std::atomic<uint8_t> CliReadReady;     // clear while one client command is being handled
extern std::atomic<uint8_t> CliAutoReconnect; // Timer3Timer may reconnect
extern std::atomic<uint8_t> CliTimerAllowed;  // RestartCliTimer may switch Timer2 on
extern int32_t ReconnectAttempts;             // attempts of Timer3Timer since the last reset, 0..100
extern std::atomic<double> LastCliReceive;    // monotonic: last sign of life of the server (also UDP thread 2)
extern std::atomic<double> LastUdpReceive;    // monotonic: last datagram on UDP socket 2 (UDP thread 2)
extern std::atomic<int32_t> CliPendingBytes;  // bytes waiting when the current client read event began
extern uint8_t Timer2TickCount;               // Timer2's ticks modulo 50
extern int32_t NicpassSentHandle;             // the connection that was sent the login; 0 for none

// Puts every value above back to its load-time value, with the status text of tcp_link.h and the
// addresses that a login changes (LocalAddrText, LocalIP of relay_globals.h).
void ResetTcpLinkState();

// Seconds between the first reconnection attempts and the longer steps of the back-off.
inline constexpr int ReconnectMiddleMs = 60000;
inline constexpr int ReconnectLongMs = 1500000;
inline constexpr int ReconnectAttemptsMax = 100;
// Ticks of Timer2 (500 ms) between two pings: 25 s.
inline constexpr int PingTicks = 50;
// Most connections the server holds at once; one more is accepted, logged and closed.
inline constexpr int MaxHeldConnections = 199;
// Slots of the peer table that connections may take.
inline constexpr int PeerSlots = 200;
// Most connections from one address that hold a slot without having logged in; one more is
// accepted and closed at once, so that one address cannot hold the table against every other.
inline constexpr int MaxUnauthenticatedPerAddress = 8;
// The quiet time after a PTT change or a transmission before an announcement may play (7.776 s).
inline constexpr double AdvQuietTime = 9e-05;
