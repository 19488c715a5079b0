// Log texts of the sound-device and codec result codes.
#pragma once

#include <cstdint>
#include <string>

// "" for 0; otherwise " MMS Error <code> : <name>", also shown in a box when show is 1 and the
// code is positive.
std::string MmResultText(int32_t code, int show);
