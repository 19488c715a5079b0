// The shared part of opening a wave device: the format check and the port.
#pragma once

#include <memory>
#include <string>

#include "platform/audio/pcm_port.h"

namespace platform {

// kMmNoError with an open port, or the failure's code (logged, its text in *error when given).
MmResult OpenWavePort(PcmDirection direction, uint32_t deviceNumber, const WaveFormat& format,
                      std::unique_ptr<PcmPort>& port, std::string* error);

}  // namespace platform
