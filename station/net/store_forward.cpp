// Stand-in until stored audio is handed over: a link-up leaves the buffer as the hand-over leaves
// it when it has nothing to send, emptied and with live sending allowed, so that transmissions go
// out live from the first link-up on. What was stored while the link was down is given up.
#include "station/net/store_forward.h"

#include "station/audio/buffers.h"
#include "station/audio/rec_buffer2.h"

std::atomic<uint8_t> InRecBufferSending{0};

int SendTCPInRecBuffer() {
    if (InRecBuffer == nullptr) return 0;
    InRecBuffer->Live = 1;
    InRecBuffer->ResetWriter();
    InRecBuffer->ResetReader();
    return 0;
}
