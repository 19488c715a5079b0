#include "station/net/tcp_state.h"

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
