// The hand-over of stored outgoing audio at link-up.
#pragma once

#include <atomic>
#include <cstdint>

extern std::atomic<uint8_t> InRecBufferSending;  // a hand-over is running
int SendTCPInRecBuffer();                        // records handed over, 0 when none
