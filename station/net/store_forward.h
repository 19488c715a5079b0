// The hand-over of stored outgoing audio (InRecBuffer) at link-up: the peer is told to key its
// radio, then the stored records follow as datagrams 10 ms apart.
#pragma once

#include <atomic>
#include <cstdint>

extern std::atomic<uint8_t> InRecBufferSending;  // a hand-over is running; the UDP threads clear it too
// Runs on the UDP receive thread of the side that just linked; returns the records read, 0 when
// nothing was handed over.
int SendTCPInRecBuffer();
