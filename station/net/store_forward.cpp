// Stand-in: nothing is stored for later delivery yet, so a link-up hands nothing over.
#include "station/net/store_forward.h"

std::atomic<uint8_t> InRecBufferSending{0};
int SendTCPInRecBuffer() { return 0; }
