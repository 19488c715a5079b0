#include "platform/audio/wave_devices.h"

#include <alsa/asoundlib.h>

#include <cstdlib>

#include "platform/audio/alsa_messages.h"

namespace platform {
namespace {

// ALSA's device hints of one direction; "default" always comes first as device 0.
std::vector<std::string> DeviceNames(const char* direction) {
    SilenceAlsaMessages();
    std::vector<std::string> names{"default"};
    void** hints = nullptr;
    if (snd_device_name_hint(-1, "pcm", &hints) != 0 || hints == nullptr) return names;
    for (void** hint = hints; *hint != nullptr; ++hint) {
        char* name = snd_device_name_get_hint(*hint, "NAME");
        char* ioid = snd_device_name_get_hint(*hint, "IOID");
        // A hint without IOID serves both directions.
        const bool fits = ioid == nullptr || std::string(ioid) == direction;
        if (name != nullptr && fits && std::string(name) != "default") names.emplace_back(name);
        std::free(name);
        std::free(ioid);
    }
    snd_device_name_free_hint(hints);
    return names;
}

}  // namespace

std::vector<std::string> WaveInDeviceNames() { return DeviceNames("Input"); }
std::vector<std::string> WaveOutDeviceNames() { return DeviceNames("Output"); }

}  // namespace platform
