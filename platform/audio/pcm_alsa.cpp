#include <alsa/asoundlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/audio/alsa_messages.h"
#include "platform/audio/pcm_port.h"
#include "platform/audio/wave_devices.h"

namespace platform {
namespace {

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

// The library names a plugin's slave only in its dump, innermost last.
std::string Dump(snd_pcm_t* pcm) {
    snd_output_t* out = nullptr;
    if (snd_output_buffer_open(&out) < 0) return {};
    snd_pcm_dump(pcm, out);
    char* text = nullptr;
    const size_t size = snd_output_buffer_string(out, &text);
    std::string dump(text != nullptr ? text : "", text != nullptr ? size : 0);
    snd_output_close(out);
    return dump;
}

// The null plugin at the end of a chain takes and gives frames at once, a file plugin in front of
// it included; every other end is a card or a sound server that runs on its own clock.
bool ChainPacesItself(snd_pcm_t* pcm, const std::string& dump) {
    if (snd_pcm_type(pcm) == SND_PCM_TYPE_NULL) return false;
    if (dump.empty()) return true;
    const std::string slaveMark = "Slave: ";
    const size_t slave = dump.rfind(slaveMark);
    const size_t innermost = slave == std::string::npos ? 0 : slave + slaveMark.size();
    return dump.compare(innermost, 8, "Null PCM") != 0;
}

// The sound servers whose plugins need a hand to play and report all the owner wrote; each
// plugin is named in the dump of its PCM.
enum class SoundServer { None, PipeWire, Pulse };

SoundServer ServerOf(const std::string& dump) {
    if (dump.find("PipeWire PCM I/O Plugin") != std::string::npos) return SoundServer::PipeWire;
    if (dump.find("PulseAudio PCM I/O Plugin") != std::string::npos) return SoundServer::Pulse;
    return SoundServer::None;
}

// PipeWire takes a whole graph cycle (1024 frames at 48 kHz) at a time: its plugin's stream
// started on one block, the next arriving in real time, runs dry at once and the plugin fills the
// hole with silence, counted as sent. Its stream starts on kPipeWireStartBlocks, or once the first
// block has waited kPipeWireHoldBlocks, or at the owner's end of stream.
constexpr uint32_t kPipeWireStartBlocks = 3;
constexpr uint32_t kPipeWireHoldBlocks = 2;

// Blocks (40 ms) a stream found dry is still taken to play beyond the delay its plugin reported.
constexpr uint32_t kXrunMarginBlocks = 2;

class AlsaPcmPort : public PcmPort {
public:
    AlsaPcmPort(snd_pcm_t* pcm, uint32_t rate, uint32_t frameBytes, bool pacesItself, SoundServer server, int wakeFd)
        : pcm_(pcm), rate_(rate), frameBytes_(frameBytes), pacesItself_(pacesItself), server_(server), wakeFd_(wakeFd) {}
    ~AlsaPcmPort() override {
        snd_pcm_close(pcm_);
        close(wakeFd_);
    }

    PcmTransfer Read(uint8_t* data, uint32_t frames, int waitMs) override {
        return Transfer(waitMs, [&] { return snd_pcm_readi(pcm_, data, frames); });
    }

    PcmTransfer Write(const uint8_t* data, uint32_t frames, int waitMs) override {
        PcmTransfer result = Transfer(waitMs, [&] { return snd_pcm_writei(pcm_, data, frames); });
        if (result.frames > 0) written_ += static_cast<uint64_t>(result.frames);
        if (result.frames > 0 && !held_ && snd_pcm_state(pcm_) == SND_PCM_STATE_PREPARED) {
            held_ = true;
            heldSince_ = std::chrono::steady_clock::now();
        }
        // A plugin takes the frames before it finds that the stream ran dry while the writer was
        // late. The stream is left as it is: the next write restarts it (a sound server's plugin
        // makes a new stream then, and a new stream while audio plays takes that audio out).
        if (result.frames > 0 && snd_pcm_avail_update(pcm_) == -EPIPE && RanDry(LeftNow())) result.xrun = true;
        return result;
    }

    long Pending() override {
        // PipeWire's plugin finds its stream dry only when its pointer is asked for, which the
        // delay and the state alone do not do.
        const snd_pcm_sframes_t avail = snd_pcm_avail_update(pcm_);
        snd_pcm_sframes_t delay = 0;
        int err = snd_pcm_delay(pcm_, &delay);
        if (avail == -EPIPE) err = -EPIPE;
        const snd_pcm_state_t state = snd_pcm_state(pcm_);
        if (err == -EPIPE || state == SND_PCM_STATE_XRUN) {
            // A sound server's plugin reports a stream dry once the server has taken all of it,
            // while the card still plays that audio: until it has, the stream plays on.
            const long left = LeftInXrun(err, delay);
            if (!RanDry(left)) return left;
            xrun_ = true;
            return 0;
        }
        // A stream not started yet holds what was written.
        if (state != SND_PCM_STATE_RUNNING && state != SND_PCM_STATE_DRAINING && state != SND_PCM_STATE_PREPARED)
            return 0;  // nothing will play
        if (err < 0 || delay <= 0) return 0;
        return static_cast<long>(delay) - PaddingUnplayed(delay);
    }

    bool TakeXrun() override { return std::exchange(xrun_, false); }

    // A stream held back for its start threshold starts. A pulse server keeps back a tail
    // shorter than its request size (one period through the pulse plugin) until more comes, and
    // plays silence meanwhile: the tail of the owner's last block would play in front of its next
    // audio, or never. One block of silence behind it lets it play; Pending leaves that silence out.
    void EndOfStream() override {
        if (snd_pcm_state(pcm_) == SND_PCM_STATE_PREPARED) Start();
        if (server_ != SoundServer::Pulse || written_ == 0) return;
        const std::vector<uint8_t> silence(size_t{rate_ / 25} * frameBytes_, 0);
        const snd_pcm_sframes_t n = snd_pcm_writei(pcm_, silence.data(), rate_ / 25);
        if (n <= 0) return;
        written_ += static_cast<uint64_t>(n);
        paddingEnd_ = written_;
        paddingFrames_ = n;
    }

    void Drop() override {
        snd_pcm_drop(pcm_);
        snd_pcm_prepare(pcm_);
        Restarted();
    }

    bool PacesItself() const override { return pacesItself_; }
    bool PaceIsGuessed() const override { return pacesItself_; }

    // The card's delay says how long until `frames` are left; the wake comes a little after that,
    // so that one wake finds the audio played also on a card a little slower than the host.
    void WaitPending(long frames, int waitMs) override {
        const long long holdUs = StartHeld();
        const long pending = Pending();
        if (pending <= frames) return;
        long long us = std::min<long long>((pending - frames) * 1000000LL / rate_ + 1000, waitMs * 1000LL);
        if (holdUs > 0) us = std::min(us, holdUs);
        pollfd wake{wakeFd_, POLLIN, 0};
        const timespec timeout{static_cast<time_t>(us / 1000000), static_cast<long>(us % 1000000) * 1000};
        if (ppoll(&wake, 1, &timeout, nullptr) > 0) ClearWake();
    }

    void Interrupt() override {
        const uint64_t one = 1;
        (void)!write(wakeFd_, &one, sizeof one);
    }

private:
    // One transfer in non-blocking mode: a wait for the stream when it has no room or no data,
    // one more try, and a restart after an overrun or underrun.
    template <typename Call>
    PcmTransfer Transfer(int waitMs, Call call) {
        PcmTransfer result;
        snd_pcm_sframes_t n = call();
        if (n == -EAGAIN) {
            WaitReady(waitMs);
            n = call();
        }
        if (n == -EPIPE && snd_pcm_stream(pcm_) == SND_PCM_STREAM_PLAYBACK && !AudioPlayedOut(waitMs)) {
            // Restarting now would take the audio still playing out of the card: the write waits.
            result.frames = 0;
            return result;
        }
        if (n == -EPIPE || n == -ESTRPIPE) {
            // Counted once: Pending or the last write may have reported this one already.
            result.xrun = !dryReported_;
            if (snd_pcm_recover(pcm_, static_cast<int>(n), 1) == 0) n = call();
            Restarted();
        }
        if (n == -EAGAIN) n = 0;
        result.frames = n;
        return result;
    }

    // Waits until the stream has a period of data or room, or an Interrupt comes.
    void WaitReady(int waitMs) {
        const int count = snd_pcm_poll_descriptors_count(pcm_);
        if (count <= 0) {
            snd_pcm_wait(pcm_, waitMs);
            return;
        }
        std::vector<pollfd> fds(static_cast<size_t>(count) + 1);
        fds[0] = {wakeFd_, POLLIN, 0};
        snd_pcm_poll_descriptors(pcm_, fds.data() + 1, static_cast<unsigned>(count));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                     std::chrono::steady_clock::now());
            if (left.count() < 0 || poll(fds.data(), fds.size(), static_cast<int>(left.count())) <= 0) return;
            if ((fds[0].revents & POLLIN) != 0) {
                ClearWake();
                return;
            }
            unsigned short events = 0;
            snd_pcm_poll_descriptors_revents(pcm_, fds.data() + 1, static_cast<unsigned>(count), &events);
            // A wake of the descriptors that is not for this stream's direction waits again.
            if (events != 0) return;
        }
    }

    // Frames a stream found dry still plays. A card's own stream is empty then. A sound server's
    // plugin still reports a delay, the audio the server gave the card, but holds it from then on:
    // the first one counts down on the host's clock, with a margin of kXrunMarginBlocks: the
    // server's delay is its own estimate, and it counts the time the stream ran dry as played.
    long LeftInXrun(int err, snd_pcm_sframes_t delay) {
        if (err < 0 || delay <= 0) return 0;
        const auto now = std::chrono::steady_clock::now();
        if (!xrunDelayTaken_) {
            xrunDelay_ = delay + static_cast<snd_pcm_sframes_t>(rate_ / 25 * kXrunMarginBlocks);
            xrunAt_ = now;
            xrunDelayTaken_ = true;
        }
        const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(now - xrunAt_);
        const long long left = xrunDelay_ - elapsed.count() * rate_ / 1000000LL;
        return left > 0 ? static_cast<long>(left) : 0;
    }

    // Once true for a stream found dry with `left` frames still to play: all has played.
    bool RanDry(long left) {
        if (dryReported_ || left > 0) return false;
        dryReported_ = true;
        return true;
    }

    // Waits, at most about waitMs or until Interrupt, until a stream found dry has played what it
    // still holds; true when it has.
    bool AudioPlayedOut(int waitMs) {
        const long left = LeftNow();
        if (left == 0) return true;
        const long long us = std::min<long long>(left * 1000000LL / rate_ + 1000, waitMs * 1000LL);
        pollfd wake{wakeFd_, POLLIN, 0};
        const timespec timeout{static_cast<time_t>(us / 1000000), static_cast<long>(us % 1000000) * 1000};
        if (ppoll(&wake, 1, &timeout, nullptr) > 0) ClearWake();
        return LeftNow() == 0;
    }

    // Frames a stream found dry still plays, asked now.
    long LeftNow() {
        snd_pcm_sframes_t delay = 0;
        const int err = snd_pcm_delay(pcm_, &delay);
        return LeftInXrun(err, delay);
    }

    // A stream held back for its start threshold starts once its first block has waited
    // kPipeWireHoldBlocks; until then, the microseconds left.
    long long StartHeld() {
        if (!held_ || snd_pcm_state(pcm_) != SND_PCM_STATE_PREPARED) return 0;
        const auto waited = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                                                  heldSince_);
        const long long left = kPipeWireHoldBlocks * 40000LL - waited.count();
        if (left > 0) return left;
        Start();
        return 0;
    }

    void Start() {
        held_ = false;
        const int err = snd_pcm_start(pcm_);
        if (err < 0) WaveLog(std::string("playback start failed: ") + snd_strerror(err));
    }

    // The stream was prepared afresh: nothing of it is still to play.
    void Restarted() {
        dryReported_ = false;
        xrunDelayTaken_ = false;
        paddingFrames_ = 0;
        held_ = false;
    }

    // Frames of the silence EndOfStream wrote that a delay of `delay` frames still holds: those
    // written after it play last.
    long PaddingUnplayed(snd_pcm_sframes_t delay) const {
        if (paddingFrames_ == 0) return 0;
        const long long behind = static_cast<long long>(written_ - paddingEnd_);
        return static_cast<long>(std::clamp<long long>(delay - behind, 0, paddingFrames_));
    }

    void ClearWake() {
        uint64_t count = 0;
        (void)!read(wakeFd_, &count, sizeof count);
    }

    snd_pcm_t* pcm_;
    const uint32_t rate_;
    const uint32_t frameBytes_;
    const bool pacesItself_;
    const SoundServer server_;
    const int wakeFd_;  // an eventfd: Interrupt writes it, every wait also polls it
    bool xrun_ = false;  // Pending found the stream run dry
    bool dryReported_ = false;  // the stream found dry has been reported, once
    bool xrunDelayTaken_ = false;  // the delay reported with the stream found dry, and when
    snd_pcm_sframes_t xrunDelay_ = 0;
    std::chrono::steady_clock::time_point xrunAt_{};
    uint64_t written_ = 0;       // frames written since the open, EndOfStream's silence included
    uint64_t paddingEnd_ = 0;    // written_ after EndOfStream's last silence
    long paddingFrames_ = 0;     // its frames (0: none since the stream was last prepared)
    bool held_ = false;          // written, not started for its start threshold, since heldSince_
    std::chrono::steady_clock::time_point heldSince_{};
};

// Periods of one block (40 ms); buffers of eight blocks: the playback buffer holds what the owner
// has queued ahead, so that a late wake-up of its worker does not run the card dry.
int Configure(snd_pcm_t* pcm, const WaveFormat& format, SoundServer server) {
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
    snd_pcm_uframes_t buffer = period * 8;
    int dir = 0;
    if (err >= 0) err = snd_pcm_hw_params_set_period_size_near(pcm, hw, &period, &dir);
    if (err >= 0) err = snd_pcm_hw_params_set_buffer_size_near(pcm, hw, &buffer);
    if (err >= 0) err = snd_pcm_hw_params(pcm, hw);
    if (err < 0) return err;

    snd_pcm_sw_params_t* sw;
    snd_pcm_sw_params_alloca(&sw);
    err = snd_pcm_sw_params_current(pcm, sw);
    // The stream starts with its first frame: playback as soon as a block is written (on
    // PipeWire's plugin with its kPipeWireStartBlocks-th, or as StartHeld says), capture at the
    // first read.
    const snd_pcm_uframes_t start =
        snd_pcm_stream(pcm) == SND_PCM_STREAM_PLAYBACK && server == SoundServer::PipeWire ? period * kPipeWireStartBlocks : 1;
    if (err >= 0) err = snd_pcm_sw_params_set_start_threshold(pcm, sw, start);
    if (err >= 0) err = snd_pcm_sw_params_set_avail_min(pcm, sw, period);
    if (err >= 0) err = snd_pcm_sw_params(pcm, sw);
    if (err >= 0) err = snd_pcm_prepare(pcm);
    return err;
}

}  // namespace

MmResult OpenAlsaPcm(PcmDirection direction, uint32_t device, const WaveFormat& format,
                     std::unique_ptr<PcmPort>& port, std::string& error) {
    SilenceAlsaMessages();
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
        const MmResult result = OpenFailure(err);
        int card = -1;
        error = names[device] + ": " + snd_strerror(err);
        if (result == kMmNoDriver && snd_card_next(&card) == 0 && card < 0) error = kNoSoundDevice + (": " + error);
        return result;
    }
    const SoundServer server = ServerOf(Dump(pcm));
    err = Configure(pcm, format, server);
    if (err < 0) {
        snd_pcm_close(pcm);
        error = names[device] + ": format refused: " + snd_strerror(err);
        return kWaveBadFormat;
    }
    const int wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd < 0) {
        snd_pcm_close(pcm);
        error = names[device] + ": " + std::strerror(errno);
        return kMmNoMem;
    }
    port = std::make_unique<AlsaPcmPort>(pcm, format.samplesPerSec, format.blockAlign, ChainPacesItself(pcm, Dump(pcm)),
                                         server, wakeFd);
    return kMmNoError;
}

}  // namespace platform
