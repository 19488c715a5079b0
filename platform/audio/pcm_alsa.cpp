#include <alsa/asoundlib.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "platform/audio/pcm_port.h"
#include "platform/audio/wave_devices.h"

namespace platform {
namespace {

// The sound system's own complaints go to the wave log instead of the terminal.
void AlsaErrorToLog(const char* file, int line, const char* function, int err, const char* fmt, ...) {
    char text[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    std::string out = std::string("ALSA ") + (function ? function : "") + ": " + text;
    if (err != 0) out += std::string(" (") + snd_strerror(err) + ")";
    (void)file;
    (void)line;
    WaveLog(out);
}

void RouteAlsaErrors() {
    static std::once_flag once;
    std::call_once(once, [] { snd_lib_error_set_handler(AlsaErrorToLog); });
}

MmResult OpenFailure(int err) {
    switch (-err) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return kMmNoDriver;
    case EBUSY:
        return kMmAllocated;
    case ENOMEM:
        return kMmNoMem;
    default:
        return kMmError;
    }
}

class AlsaPcmPort : public PcmPort {
public:
    explicit AlsaPcmPort(snd_pcm_t* pcm) : pcm_(pcm) {}
    ~AlsaPcmPort() override { snd_pcm_close(pcm_); }

    PcmTransfer Read(uint8_t* data, uint32_t frames, int waitMs) override {
        return Transfer(waitMs, [&] { return snd_pcm_readi(pcm_, data, frames); });
    }

    PcmTransfer Write(const uint8_t* data, uint32_t frames, int waitMs) override {
        return Transfer(waitMs, [&] { return snd_pcm_writei(pcm_, data, frames); });
    }

    long Pending() override {
        const snd_pcm_state_t state = snd_pcm_state(pcm_);
        if (state != SND_PCM_STATE_RUNNING && state != SND_PCM_STATE_DRAINING) return 0;  // nothing will play
        snd_pcm_sframes_t delay = 0;
        if (snd_pcm_delay(pcm_, &delay) < 0) return 0;
        return delay < 0 ? 0 : static_cast<long>(delay);
    }

    void Drop() override {
        snd_pcm_drop(pcm_);
        snd_pcm_prepare(pcm_);
    }

private:
    // One transfer in non-blocking mode: a wait for the stream when it has no room or no data,
    // one more try, and a restart after an overrun or underrun.
    template <typename Call>
    PcmTransfer Transfer(int waitMs, Call call) {
        PcmTransfer result;
        snd_pcm_sframes_t n = call();
        if (n == -EAGAIN) {
            snd_pcm_wait(pcm_, waitMs);
            n = call();
        }
        if (n == -EPIPE || n == -ESTRPIPE) {
            result.xrun = true;
            if (snd_pcm_recover(pcm_, static_cast<int>(n), 1) == 0) n = call();
        }
        if (n == -EAGAIN) n = 0;
        result.frames = n;
        return result;
    }

    snd_pcm_t* pcm_;
};

// Periods of one block (40 ms); a capture buffer of eight blocks, a playback buffer of four.
int Configure(snd_pcm_t* pcm, PcmDirection direction, const WaveFormat& format) {
    snd_pcm_hw_params_t* hw;
    snd_pcm_hw_params_alloca(&hw);
    int err = snd_pcm_hw_params_any(pcm, hw);
    const snd_pcm_format_t sampleFormat = format.bitsPerSample == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE;
    if (err >= 0) err = snd_pcm_hw_params_set_rate_resample(pcm, hw, 1);
    if (err >= 0) err = snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED);
    if (err >= 0) err = snd_pcm_hw_params_set_format(pcm, hw, sampleFormat);
    if (err >= 0) err = snd_pcm_hw_params_set_channels(pcm, hw, format.channels);
    if (err >= 0) err = snd_pcm_hw_params_set_rate(pcm, hw, format.samplesPerSec, 0);
    snd_pcm_uframes_t period = format.samplesPerSec / 25;
    snd_pcm_uframes_t buffer = period * (direction == PcmDirection::Capture ? 8 : 4);
    int dir = 0;
    if (err >= 0) err = snd_pcm_hw_params_set_period_size_near(pcm, hw, &period, &dir);
    if (err >= 0) err = snd_pcm_hw_params_set_buffer_size_near(pcm, hw, &buffer);
    if (err >= 0) err = snd_pcm_hw_params(pcm, hw);
    if (err < 0) return err;

    snd_pcm_sw_params_t* sw;
    snd_pcm_sw_params_alloca(&sw);
    err = snd_pcm_sw_params_current(pcm, sw);
    // The stream starts with its first frame: playback as soon as a block is written, capture at
    // the first read.
    if (err >= 0) err = snd_pcm_sw_params_set_start_threshold(pcm, sw, 1);
    if (err >= 0) err = snd_pcm_sw_params_set_avail_min(pcm, sw, period);
    if (err >= 0) err = snd_pcm_sw_params(pcm, sw);
    if (err >= 0) err = snd_pcm_prepare(pcm);
    return err;
}

}  // namespace

MmResult OpenAlsaPcm(PcmDirection direction, uint32_t device, const WaveFormat& format,
                     std::unique_ptr<PcmPort>& port, std::string& error) {
    RouteAlsaErrors();
    if (format.formatTag != kWaveFormatPcm || (format.bitsPerSample != 8 && format.bitsPerSample != 16) ||
        format.channels == 0 || format.samplesPerSec == 0 ||
        format.blockAlign != format.channels * format.bitsPerSample / 8) {
        error = "format not supported";
        return kWaveBadFormat;
    }
    const bool capture = direction == PcmDirection::Capture;
    const std::vector<std::string> names = capture ? WaveInDeviceNames() : WaveOutDeviceNames();
    if (device >= names.size()) {
        error = "no device " + std::to_string(device);
        return kMmBadDeviceId;
    }
    snd_pcm_t* pcm = nullptr;
    int err = snd_pcm_open(&pcm, names[device].c_str(), capture ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK,
                           SND_PCM_NONBLOCK);
    if (err < 0) {
        error = names[device] + ": " + snd_strerror(err);
        return OpenFailure(err);
    }
    err = Configure(pcm, direction, format);
    if (err < 0) {
        snd_pcm_close(pcm);
        error = names[device] + ": format refused: " + snd_strerror(err);
        return kWaveBadFormat;
    }
    port = std::make_unique<AlsaPcmPort>(pcm);
    return kMmNoError;
}

}  // namespace platform
