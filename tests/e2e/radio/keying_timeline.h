// One timeline of a receiving station's radio: when its card played each frame (from the plugin
// card's event file) beside when its PTT line was written (from the fake port library's timed
// record), both on the machine's monotonic clock. The rules a reception must keep are read off it:
// keyed before the first frame plays, nothing played unkeyed, released soon after the last frame,
// no keyed stretch without audio.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace keying_timeline {

constexpr int64_t kOpen = std::numeric_limits<int64_t>::max();
constexpr int kFrameRate = 8000;

// A span of the monotonic clock in nanoseconds; `to` is kOpen for a keying never released.
struct Span {
    int64_t from = 0;
    int64_t to = 0;
};

// A stretch the card played without a break: from when its first frame played to when its last
// one ended, and the frames it holds in the playback file (counted over every open of the card).
struct Stretch {
    int64_t from = 0;
    int64_t to = 0;
    uint64_t firstFrame = 0;
    uint64_t endFrame = 0;
};

// The card's stretches: each begins at a "start" and plays on at the card's rate until the
// playback runs dry ("xrun ... after N") or the card is closed ("close ... after N"); N counts the
// frames since that open.
inline std::vector<Stretch> PlayedStretches(const std::string& events) {
    std::vector<Stretch> stretches;
    std::istringstream in(events);
    uint64_t base = 0, frames = 0;  // frames of earlier opens; frames of this open so far
    int64_t startNs = -1;
    uint64_t startFrame = 0;
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        double micros = 0;
        std::string direction, what;
        if (!(fields >> micros >> direction >> what) || direction != "playback") continue;
        const int64_t at = int64_t(micros * 1000);
        if (what == "open") {
            frames = 0;
            startNs = -1;
            continue;
        }
        if (what == "start") {
            startNs = at;
            startFrame = frames;
            continue;
        }
        if (what != "xrun" && what != "close") continue;
        std::string word;
        uint64_t count = 0;
        while (fields >> word && word != "after") {}
        fields >> count;
        frames = count;
        if (startNs >= 0 && frames > startFrame) {
            const int64_t end = startNs + int64_t((frames - startFrame) * 1'000'000'000ull / kFrameRate);
            stretches.push_back({startNs, std::min(end, at), base + startFrame, base + frames});
        }
        startNs = -1;
        if (what == "close") base += frames;
    }
    return stretches;
}

// The keyings of the radio: from each write that set the PTT bit (bit 1 of the data port) to the
// write that cleared it.
inline std::vector<Span> Keyings(const std::string& timedPortLog, int dataPort = 888) {
    std::vector<Span> spans;
    std::istringstream in(timedPortLog);
    bool keyed = false;
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        int64_t ns = 0;
        std::string call;
        int port = 0, value = 0;
        if (!(fields >> ns >> call >> port >> value) || call != "Out32" || port != dataPort) continue;
        const bool on = (value & 1) != 0;
        if (on && !keyed) spans.push_back({ns, kOpen});
        if (!on && keyed) spans.back().to = ns;
        keyed = on;
    }
    return spans;
}

// When the card played the frame of the playback file; -1 when no stretch holds it.
inline int64_t FramePlayedAt(const std::vector<Stretch>& stretches, uint64_t frame) {
    for (const Stretch& s : stretches)
        if (frame >= s.firstFrame && frame < s.endFrame)
            return s.from + int64_t((frame - s.firstFrame) * 1'000'000'000ull / kFrameRate);
    return -1;
}

// The bounds a reception is held to, in nanoseconds.
struct Bounds {
    int64_t release = 50'000'000;    // from the end of the last frame played to the release
    int64_t deadAir = 200'000'000;  // keyed with nothing playing: the jitter queue's depth and a block
};

class Timeline {
public:
    Timeline(std::vector<Stretch> played, std::vector<Span> keyings)
        : played_(std::move(played)), keyings_(std::move(keyings)) {}

    const std::vector<Stretch>& Played() const { return played_; }
    const std::vector<Span>& KeyingSpans() const { return keyings_; }
    bool Empty() const { return played_.empty(); }
    int64_t FirstPlayed() const { return played_.empty() ? 0 : played_.front().from; }
    int64_t LastPlayed() const { return played_.empty() ? 0 : played_.back().to; }

    // A time as ms from the first frame played, and from the end of the last one when after it.
    std::string At(int64_t ns) const {
        if (ns == kOpen) return "never";
        std::ostringstream text;
        text << Ms(ns - FirstPlayed()) << " ms";
        if (ns > LastPlayed()) text << " (last+" << Ms(ns - LastPlayed()) << ")";
        return text.str();
    }

    std::string Describe() const {
        std::ostringstream text;
        text << "played (ms from the first frame played):";
        for (const Stretch& s : played_) text << " [" << Ms(s.from - FirstPlayed()) << ", " << Ms(s.to - FirstPlayed()) << "]";
        text << "\nkeyed:";
        for (const Span& k : keyings_) text << " [" << At(k.from) << ", " << At(k.to) << "]";
        return text.str();
    }

    // Each breach of the rules, as a sentence with its times; none when the reception kept them.
    std::vector<std::string> Faults(const Bounds& bounds = {}) const {
        std::vector<std::string> faults;
        if (played_.empty()) return {"the card played nothing"};
        if (keyings_.empty()) return {"the radio was never keyed"};
        if (!KeyedAt(played_.front().from))
            faults.push_back("the first frame played unkeyed: first keyed at " + At(keyings_.front().from));
        // Every stretch of audio outside a keying.
        for (const Stretch& s : played_) {
            int64_t at = s.from;
            while (at < s.to) {
                const Span* keying = KeyingAt(at);
                if (keying != nullptr) {
                    at = std::min(keying->to, s.to);
                    continue;
                }
                const int64_t next = NextKeyingAfter(at);
                const int64_t until = std::min(next, s.to);
                faults.push_back(Ms(until - at) + " ms played unkeyed from " + At(at));
                at = until;
            }
        }
        for (const Span& k : keyings_) {
            const std::vector<Span> heard = HeardIn(k);
            if (heard.empty()) {
                faults.push_back("keyed from " + At(k.from) + " to " + At(k.to) + " with nothing played");
                continue;
            }
            if (k.to == kOpen) {
                faults.push_back("never released after the keying at " + At(k.from));
            } else if (k.to - heard.back().to > bounds.release) {
                faults.push_back("released " + Ms(k.to - heard.back().to) + " ms after the last frame played in its keying (at " +
                                 At(k.to) + ")");
            }
            // Keyed with nothing playing: before the first stretch and between stretches (after the
            // last one the release bound holds).
            int64_t quietFrom = k.from;
            for (const Span& h : heard) {
                if (h.from - quietFrom > bounds.deadAir)
                    faults.push_back("keyed " + Ms(h.from - quietFrom) + " ms without audio from " + At(quietFrom));
                quietFrom = std::max(quietFrom, h.to);
            }
        }
        return faults;
    }

private:
    static std::string Ms(int64_t ns) {
        std::ostringstream text;
        text.setf(std::ios::fixed);
        text.precision(1);
        text << double(ns) / 1e6;
        return text.str();
    }
    const Span* KeyingAt(int64_t at) const {
        for (const Span& k : keyings_)
            if (k.from <= at && at < k.to) return &k;
        return nullptr;
    }
    bool KeyedAt(int64_t at) const { return KeyingAt(at) != nullptr; }
    int64_t NextKeyingAfter(int64_t at) const {
        for (const Span& k : keyings_)
            if (k.from > at) return k.from;
        return kOpen;
    }
    // The parts of the stretches played within the keying, in their order.
    std::vector<Span> HeardIn(const Span& k) const {
        std::vector<Span> heard;
        for (const Stretch& s : played_) {
            const int64_t from = std::max(s.from, k.from), to = std::min(s.to, k.to);
            if (from < to) heard.push_back({from, to});
        }
        return heard;
    }

    std::vector<Stretch> played_;
    std::vector<Span> keyings_;
};

}  // namespace keying_timeline
