/*
 * Defines the TCP link state that the server and client routines share, each with its load-time
 * value; ResetTcpLinkState writes those values back, along with the status and address texts, but
 * leaves UdpSocket1Owner as it is.
 */
#include "station/net/tcp_state.h"

#include "station/net/tcp_link.h"
#include "station/relay_globals.h"

std::atomic<uint8_t> SrvReadIdle{1};
std::atomic<uint8_t> SrvTimerAllowed{0};
int32_t UdpSocket1Owner = 0;

std::atomic<uint8_t> CliLoggedIn{0};
std::atomic<uint8_t> CliAnswerPending{0};
std::atomic<uint8_t> CliReadReady{1};
std::atomic<uint8_t> CliAutoReconnect{0};
std::atomic<uint8_t> CliTimerAllowed{0};
int32_t ReconnectAttempts = 0;
std::atomic<double> LastCliReceive{0.0};
std::atomic<double> LastUdpReceive{0.0};
std::atomic<int32_t> CliPendingBytes{0};
uint8_t Timer2TickCount = 0;
int32_t NicpassSentHandle = 0;

void ResetTcpLinkState() {
    // The idle and ready flags go back to 1, not 0, matching their load-time values.
    SrvReadIdle = 1;
    SrvTimerAllowed = 0;
    CliLoggedIn = 0;
    CliAnswerPending = 0;
    CliReadReady = 1;
    CliAutoReconnect = 0;
    CliTimerAllowed = 0;
    ReconnectAttempts = 0;
    LastCliReceive = 0.0;
    LastUdpReceive = 0.0;
    CliPendingBytes = 0;
    Timer2TickCount = 0;
    NicpassSentHandle = 0;
    StatusText.clear();
    LocalAddrText = "Local";
    LocalIP = "127.0.0.1";
}
