// Stand-ins until the radio keying is built: keying does nothing yet.
#include "station/radio/ptt.h"

std::atomic<uint8_t> ThisPttHeld{0};

void SetPTTOn() {}
