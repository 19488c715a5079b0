#include "platform/audio/wave_open.h"

namespace platform {

MmResult OpenWavePort(PcmDirection direction, uint32_t deviceNumber, const WaveFormat& format,
                      std::unique_ptr<PcmPort>& port, std::string* error) {
    std::string why;
    MmResult result = kMmNoError;
    if (format.formatTag != kWaveFormatPcm || format.blockAlign == 0 || format.samplesPerSec == 0) {
        why = "format not supported";
        result = kWaveBadFormat;
    } else {
        result = OpenPcm(direction, deviceNumber, format, port, why);
    }
    if (result != kMmNoError) {
        port.reset();
        WaveLog(std::string(direction == PcmDirection::Capture ? "wave in" : "wave out") + " device " +
                std::to_string(deviceNumber) + " not opened: " + why);
        if (error != nullptr) *error = why;
    }
    return result;
}

}  // namespace platform
