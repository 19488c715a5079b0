/*
 * Checks the format, opens a port through OpenPcm and logs any failure, giving its text to the
 * caller when asked.
 */
#include "platform/audio/wave_open.h"

#include <atomic>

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
    // A start opens output and input: a machine without a sound card is told once for both.
    static std::atomic<bool> noDeviceTold{false};
    const bool noDevice = result != kMmNoError && why.rfind(kNoSoundDevice, 0) == 0;
    // Stores this open's answer and returns the last one: output failing for lack of a card logs
    // the text, input failing the same way right after stays silent, and any other outcome lets
    // the next such failure be logged again.
    const bool told = noDeviceTold.exchange(noDevice);
    if (result != kMmNoError) {
        port.reset();
        if (!noDevice)
            WaveLog(std::string(direction == PcmDirection::Capture ? "wave in" : "wave out") + " device " +
                    std::to_string(deviceNumber) + " not opened: " + why);
        else if (!told)
            WaveLog(why);
        if (error != nullptr) *error = why;
    }
    return result;
}

}  // namespace platform
