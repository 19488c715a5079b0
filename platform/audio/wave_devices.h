// The names of the sound devices, numbered as the station stores them: device 0 is the system's
// default device, the others follow in the order the sound system lists them.
#pragma once

#include <string>
#include <vector>

namespace platform {

std::vector<std::string> WaveInDeviceNames();
std::vector<std::string> WaveOutDeviceNames();

}  // namespace platform
