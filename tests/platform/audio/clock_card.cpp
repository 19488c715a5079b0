// A sound card for the tests, loaded by ALSA as an external plugin: it runs on its own clock, the
// monotonic clock times a factor, as a real card runs on its crystal. Its hardware pointer follows
// that clock from the start of the stream; its poll descriptor (a timer) wakes when avail_min
// frames of room or data are there; a playback that runs dry or a capture that overflows is a
// real xrun (the pointer reports -EPIPE), counted and written to the event file.
//
// With `mmap` on, playback is a card with its own ring buffer, open to mmap access as a sound
// server drives a card: a frame counts as played when the card's clock passes it, and only then is
// it written to the playback file, so that a writer may rewind and overwrite what the clock has
// not reached yet. Without it every frame written counts as played when it is written.
//
// Configuration keys of the PCM (all optional):
//   factor        the card's clock against the host's (1.001: the card runs 0.1 % fast)
//   events        a file that gets one line per event: open, start, xrun, stall, close; each line
//                 has the monotonic time in microseconds and the direction first, an xrun and the
//                 close the frames transferred since the open ("after N")
//   playback_file a file that gets every frame played, in order
//   capture_file  a file whose frames the capture gives, then silence
//   mmap          playback through the card's own ring, mmap access allowed (default: no)
//   stall_ms      once, a transfer (playback: a look at the card's position) blocks the caller
//                 this long ...
//   stall_after_ms ... the first one at least this long after the first start
//   stall_every_ms and again each one at least this long after the last stall (0: once)
#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

namespace {

struct ClockCard {
    snd_pcm_ioplug_t io{};
    double factor = 1.0;
    std::string eventsPath;
    int playbackFd = -1;
    int captureFd = -1;
    int timerFd = -1;
    bool mmap = false;
    long stallMs = 0;
    long stallAfterMs = 0;
    long stallEveryMs = 0;
    long long lastStallNs = -1;
    long long firstStartNs = -1;

    snd_pcm_uframes_t availMin = 1;
    snd_pcm_uframes_t boundary = LONG_MAX;
    bool running = false;
    bool xrun = false;
    long long startNs = 0;
    unsigned long long moved = 0;   // frames transferred since the prepare (written or read)
    unsigned long long played = 0;  // mmap playback: frames the clock passed since the prepare
    unsigned long long total = 0;  // frames played or read since the open
    unsigned long long xruns = 0;
    unsigned long long starts = 0;
};

long long NowNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

const char* Direction(const ClockCard& card) {
    return card.io.stream == SND_PCM_STREAM_PLAYBACK ? "playback" : "capture";
}

void Event(const ClockCard& card, const std::string& what) {
    if (card.eventsPath.empty()) return;
    const int fd = open(card.eventsPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    const std::string line = std::to_string(NowNs() / 1000) + " " + Direction(card) + " " + what + "\n";
    (void)!write(fd, line.data(), line.size());
    close(fd);
}

// Frames the card's clock has moved since the start.
unsigned long long ClockFrames(const ClockCard& card, long long nowNs) {
    if (!card.running) return 0;
    const long double ns = static_cast<long double>(nowNs - card.startNs);
    return static_cast<unsigned long long>(ns * card.io.rate * card.factor / 1e9L);
}

// Nanoseconds of the card's clock until it has moved `frames` frames since the start.
long long NsUntilClockFrames(const ClockCard& card, unsigned long long frames, long long nowNs) {
    const long double at = card.startNs + static_cast<long double>(frames) * 1e9L / (card.io.rate * card.factor);
    return static_cast<long long>(at) - nowNs;
}

bool Playback(const ClockCard& card) { return card.io.stream == SND_PCM_STREAM_PLAYBACK; }

// Playback: the frames the writer has put in the card since the prepare.
unsigned long long Written(const ClockCard& card) { return card.mmap ? card.io.appl_ptr : card.moved; }

// Frames in the card, not played yet: written beyond the clock's position.
unsigned long long InCard(const ClockCard& card, long long nowNs) {
    const unsigned long long clock = ClockFrames(card, nowNs);
    return Written(card) > clock ? Written(card) - clock : 0;
}

// Plays the ring up to `upTo` frames since the prepare: each frame the clock passed goes to the
// playback file once. The writer cannot overwrite them before the pointer reports them played.
void PlayUpTo(ClockCard& card, unsigned long long upTo) {
    if (!card.mmap || upTo <= card.played) return;
    const snd_pcm_channel_area_t* areas = snd_pcm_ioplug_mmap_areas(&card.io);
    const size_t frameBytes = static_cast<size_t>(snd_pcm_format_physical_width(card.io.format) / 8) * card.io.channels;
    while (card.played < upTo) {
        const snd_pcm_uframes_t offset = card.played % card.io.buffer_size;
        const snd_pcm_uframes_t frames = std::min<unsigned long long>(upTo - card.played, card.io.buffer_size - offset);
        if (card.playbackFd >= 0 && areas != nullptr) {
            const char* at = static_cast<const char*>(areas[0].addr) + (areas[0].first + offset * areas[0].step) / 8;
            (void)!write(card.playbackFd, at, frames * frameBytes);
        }
        card.played += frames;
        card.total += frames;
    }
}

// The position of the hardware, or -EPIPE once the playback has run dry or the capture overflowed.
snd_pcm_sframes_t Position(ClockCard& card, long long nowNs) {
    if (card.xrun) return -EPIPE;
    const unsigned long long clock = ClockFrames(card, nowNs);
    if (Playback(card)) {
        const unsigned long long written = Written(card);
        PlayUpTo(card, std::min(clock, written));
        if (clock > written) {
            // A drain ends at the last frame written; anything else that runs dry is an underrun.
            if (card.io.state == SND_PCM_STATE_DRAINING) return static_cast<snd_pcm_sframes_t>(written % card.boundary);
            card.xrun = true;
        }
    } else if (clock > card.moved + card.io.buffer_size) {
        card.xrun = true;
    }
    if (card.xrun) {
        ++card.xruns;
        Event(card, "xrun " + std::to_string(card.xruns) + " after " + std::to_string(card.total));
        return -EPIPE;
    }
    return static_cast<snd_pcm_sframes_t>(clock % card.boundary);
}

// Arms the timer for the moment avail_min frames of room (playback) or data (capture) are there.
void Arm(ClockCard& card) {
    if (card.timerFd < 0) return;
    itimerspec spec{};
    const long long now = NowNs();
    long long waitNs = -1;  // -1: the clock does not move, nothing will change
    if (card.xrun) {
        waitNs = 0;
    } else if (Playback(card)) {
        const unsigned long long inCard = InCard(card, now);
        const unsigned long long room = card.io.buffer_size > inCard ? card.io.buffer_size - inCard : 0;
        if (room >= card.availMin) waitNs = 0;
        else if (card.running) waitNs = NsUntilClockFrames(card, Written(card) - card.io.buffer_size + card.availMin, now);
    } else if (card.running) {
        waitNs = std::max(0LL, NsUntilClockFrames(card, card.moved + card.availMin, now));
    }
    if (waitNs >= 0) {
        if (waitNs == 0) waitNs = 1;  // zero would disarm
        spec.it_value.tv_sec = waitNs / 1000000000LL;
        spec.it_value.tv_nsec = waitNs % 1000000000LL;
    }
    timerfd_settime(card.timerFd, 0, &spec, nullptr);
}

ClockCard& Card(snd_pcm_ioplug_t* io) { return *static_cast<ClockCard*>(io->private_data); }

int Start(snd_pcm_ioplug_t* io) {
    ClockCard& card = Card(io);
    card.running = true;
    card.startNs = NowNs();
    if (card.firstStartNs < 0) card.firstStartNs = card.startNs;
    ++card.starts;
    Event(card, "start " + std::to_string(card.starts));
    Arm(card);
    return 0;
}

int Stop(snd_pcm_ioplug_t* io) {
    ClockCard& card = Card(io);
    // What the clock passed before the stop has played.
    if (Playback(card) && !card.xrun && card.running) PlayUpTo(card, std::min(ClockFrames(card, NowNs()), Written(card)));
    card.running = false;
    Arm(card);
    return 0;
}

void StallWhenDue(ClockCard& card) {
    if (card.stallMs <= 0 || card.firstStartNs < 0) return;
    const long long now = NowNs();
    if (now - card.firstStartNs < card.stallAfterMs * 1000000LL) return;
    if (card.lastStallNs >= 0 && (card.stallEveryMs <= 0 || now - card.lastStallNs < card.stallEveryMs * 1000000LL))
        return;
    card.lastStallNs = now;
    Event(card, "stall " + std::to_string(card.stallMs));
    const timespec pause{card.stallMs / 1000, (card.stallMs % 1000) * 1000000L};
    nanosleep(&pause, nullptr);
}

snd_pcm_sframes_t Pointer(snd_pcm_ioplug_t* io) {
    return Position(Card(io), NowNs());
}

// As a kernel card's: the frames still to play, or -EPIPE once the playback has run dry or the
// capture overflowed (a card's stream in xrun holds nothing that will still play).
int Delay(snd_pcm_ioplug_t* io, snd_pcm_sframes_t* delayp) {
    ClockCard& card = Card(io);
    const long long now = NowNs();
    if (Position(card, now) < 0) return -EPIPE;
    if (Playback(card)) {
        *delayp = static_cast<snd_pcm_sframes_t>(InCard(card, now));
    } else {
        const unsigned long long clock = ClockFrames(card, now);
        *delayp = static_cast<snd_pcm_sframes_t>(clock > card.moved ? clock - card.moved : 0);
    }
    return 0;
}

// Capture: the frames of the file. Playback: the frames as written (with `mmap`, the library
// writes them to the card's ring instead, and they play as its clock passes them).
snd_pcm_sframes_t Transfer(snd_pcm_ioplug_t* io, const snd_pcm_channel_area_t* areas, snd_pcm_uframes_t offset,
                           snd_pcm_uframes_t size) {
    ClockCard& card = Card(io);
    StallWhenDue(card);
    if (card.mmap) return static_cast<snd_pcm_sframes_t>(size);
    const size_t frameBytes = static_cast<size_t>(snd_pcm_format_physical_width(io->format) / 8) * io->channels;
    auto* at = static_cast<char*>(areas[0].addr) + (areas[0].first + offset * areas[0].step) / 8;
    const size_t bytes = size * frameBytes;
    if (Playback(card)) {
        if (card.playbackFd >= 0) (void)!write(card.playbackFd, at, bytes);
    } else {
        const int silence = io->format == SND_PCM_FORMAT_U8 ? 0x80 : 0;
        ssize_t got = card.captureFd >= 0 ? read(card.captureFd, at, bytes) : 0;
        if (got < 0) got = 0;
        std::memset(at + got, silence, bytes - static_cast<size_t>(got));
    }
    card.moved += size;
    card.total += size;
    Arm(card);
    return static_cast<snd_pcm_sframes_t>(size);
}

int HwParams(snd_pcm_ioplug_t* io, snd_pcm_hw_params_t*) {
    ClockCard& card = Card(io);
    // The library's own boundary: the largest power-of-two multiple of the buffer that fits.
    card.boundary = io->buffer_size;
    while (card.boundary * 2 <= LONG_MAX - io->buffer_size) card.boundary *= 2;
    return 0;
}

int SwParams(snd_pcm_ioplug_t* io, snd_pcm_sw_params_t* params) {
    ClockCard& card = Card(io);
    snd_pcm_uframes_t availMin = 1;
    snd_pcm_sw_params_get_avail_min(params, &availMin);
    card.availMin = availMin == 0 ? 1 : availMin;
    Arm(card);
    return 0;
}

int Prepare(snd_pcm_ioplug_t* io) {
    ClockCard& card = Card(io);
    card.running = false;
    card.xrun = false;
    card.moved = 0;
    card.played = 0;
    if (card.availMin == 1 && io->period_size > 0) card.availMin = io->period_size;
    Arm(card);
    return 0;
}

int PollRevents(snd_pcm_ioplug_t* io, struct pollfd* pfd, unsigned int nfds, unsigned short* revents) {
    ClockCard& card = Card(io);
    *revents = 0;
    if (nfds == 0 || (pfd[0].revents & POLLIN) == 0) return 0;
    const snd_pcm_sframes_t hw = Position(card, NowNs());
    const short ready = Playback(card) ? POLLOUT : POLLIN;
    if (hw < 0) {
        *revents = static_cast<unsigned short>(ready | POLLERR);
        return 0;
    }
    const unsigned long long clock = ClockFrames(card, NowNs());
    unsigned long long avail = 0;
    if (Playback(card)) {
        avail = io->buffer_size - std::min<unsigned long long>(io->buffer_size, InCard(card, NowNs()));
    } else {
        avail = clock > card.moved ? clock - card.moved : 0;
    }
    if (avail >= card.availMin) {
        *revents = static_cast<unsigned short>(ready);
    } else {
        uint64_t expirations = 0;
        (void)!read(card.timerFd, &expirations, sizeof expirations);
        Arm(card);
    }
    return 0;
}

int Close(snd_pcm_ioplug_t* io) {
    ClockCard* card = &Card(io);
    if (Playback(*card) && card->running && !card->xrun)
        PlayUpTo(*card, std::min(ClockFrames(*card, NowNs()), Written(*card)));
    Event(*card, "close xruns " + std::to_string(card->xruns) + " after " + std::to_string(card->total));
    if (card->playbackFd >= 0) close(card->playbackFd);
    if (card->captureFd >= 0) close(card->captureFd);
    if (card->timerFd >= 0) close(card->timerFd);
    delete card;
    return 0;
}

const snd_pcm_ioplug_callback_t kCallbacks = [] {
    snd_pcm_ioplug_callback_t c{};
    c.start = Start;
    c.stop = Stop;
    c.pointer = Pointer;
    c.delay = Delay;
    c.transfer = Transfer;
    c.close = Close;
    c.hw_params = HwParams;
    c.sw_params = SwParams;
    c.prepare = Prepare;
    c.poll_revents = PollRevents;
    return c;
}();

int SetConstraints(snd_pcm_ioplug_t* io) {
    static const unsigned int access[] = {SND_PCM_ACCESS_RW_INTERLEAVED, SND_PCM_ACCESS_MMAP_INTERLEAVED};
    static const unsigned int formats[] = {SND_PCM_FORMAT_S16_LE, SND_PCM_FORMAT_U8};
    const unsigned int accessTypes = Card(io).mmap && io->stream == SND_PCM_STREAM_PLAYBACK ? 2 : 1;
    int err = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_ACCESS, accessTypes, access);
    if (err >= 0) err = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_FORMAT, 2, formats);
    if (err >= 0) err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_CHANNELS, 1, 2);
    if (err >= 0) err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_RATE, 8000, 48000);
    if (err >= 0) err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIOD_BYTES, 64, 64 * 1024);
    if (err >= 0) err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIODS, 2, 64);
    return err;
}

int OpenFile(const char* path, bool write) {
    return open(path, write ? (O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC) : (O_RDONLY | O_CLOEXEC), 0644);
}

}  // namespace

extern "C" SND_PCM_PLUGIN_DEFINE_FUNC(clockcard) {
    (void)root;
    auto* card = new ClockCard;
    snd_config_iterator_t i, next;
    int err = 0;
    snd_config_for_each(i, next, conf) {
        snd_config_t* n = snd_config_iterator_entry(i);
        const char* id = nullptr;
        if (snd_config_get_id(n, &id) < 0) continue;
        const std::string key = id;
        if (key == "comment" || key == "type" || key == "hint") continue;
        const char* text = nullptr;
        double real = 0;
        long integer = 0;
        if (key == "factor" && snd_config_get_ireal(n, &real) >= 0 && real > 0) {
            card->factor = real;
        } else if (key == "events" && snd_config_get_string(n, &text) >= 0) {
            card->eventsPath = text;
        } else if (key == "playback_file" && snd_config_get_string(n, &text) >= 0) {
            if (stream == SND_PCM_STREAM_PLAYBACK) card->playbackFd = OpenFile(text, true);
        } else if (key == "capture_file" && snd_config_get_string(n, &text) >= 0) {
            if (stream == SND_PCM_STREAM_CAPTURE) card->captureFd = OpenFile(text, false);
        } else if (key == "mmap" && snd_config_get_bool(n) >= 0) {
            card->mmap = snd_config_get_bool(n) > 0;
        } else if (key == "stall_ms" && snd_config_get_integer(n, &integer) >= 0) {
            card->stallMs = integer;
        } else if (key == "stall_after_ms" && snd_config_get_integer(n, &integer) >= 0) {
            card->stallAfterMs = integer;
        } else if (key == "stall_every_ms" && snd_config_get_integer(n, &integer) >= 0) {
            card->stallEveryMs = integer;
        } else {
            SNDERR("clockcard: bad or unknown field %s", id);
            err = -EINVAL;
        }
    }
    if (err == 0) card->timerFd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (err == 0 && card->timerFd < 0) err = -errno;
    if (err < 0) {
        if (card->timerFd >= 0) close(card->timerFd);
        if (card->playbackFd >= 0) close(card->playbackFd);
        if (card->captureFd >= 0) close(card->captureFd);
        delete card;
        return err;
    }
    card->io.version = SND_PCM_IOPLUG_VERSION;
    card->io.name = "Clock card of the tests";
    card->io.flags = SND_PCM_IOPLUG_FLAG_MONOTONIC | SND_PCM_IOPLUG_FLAG_BOUNDARY_WA;
    card->io.poll_fd = card->timerFd;
    card->io.poll_events = POLLIN;
    card->mmap = card->mmap && stream == SND_PCM_STREAM_PLAYBACK;
    card->io.mmap_rw = card->mmap ? 1 : 0;
    card->io.callback = &kCallbacks;
    card->io.private_data = card;
    err = snd_pcm_ioplug_create(&card->io, name, stream, mode);
    if (err < 0) {
        close(card->timerFd);
        delete card;
        return err;
    }
    err = SetConstraints(&card->io);
    if (err < 0) {
        snd_pcm_ioplug_delete(&card->io);
        return err;
    }
    Event(*card, "open factor " + std::to_string(card->factor));
    *pcmp = card->io.pcm;
    return 0;
}

extern "C" {
SND_PCM_PLUGIN_SYMBOL(clockcard)
}
