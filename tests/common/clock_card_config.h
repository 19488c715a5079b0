// ALSA configurations over the tests' own plugin card (tests/platform/audio/clock_card.cpp), a
// card that runs on its own clock, and over a sound server's plugin: the text of an asound.conf
// for ALSA_CONFIG_PATH (see alsa_file_config.h), as the wave device tests and the stations
// started as processes use it alike.
#pragma once

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace alsa_test {

struct ClockCardSettings {
    double factor = 1.0;         // the card's clock against the host's
    std::string events;          // a file that gets a line per open, start, xrun, stall and close
    std::string playbackFile;    // every frame played, in order
    std::string captureFile;     // the frames the capture gives, then silence
    bool mmap = false;           // playback through the card's ring, played as its clock passes
    int stallMs = 0;             // once, a transfer blocks the caller this long ...
    int stallAfterMs = 0;        // ... the first one this long after the stream first started
    int stallEveryMs = 0;        // ... and again this long after each stall (0: once)
};

// The PCM `name` over the card (`!default` for the default device). `pluginPath`: the built
// plugin (the tests get it as CLOCK_CARD_PLUGIN_PATH).
inline std::string ClockCardPcm(const std::string& name, const std::string& pluginPath, const ClockCardSettings& s) {
    std::ostringstream text;
    text.precision(9);
    text << "pcm_type.clockcard { lib \"" << pluginPath << "\" }\n"
         << "pcm." << name << " {\n  type clockcard\n  factor " << std::fixed << s.factor << "\n";
    if (!s.events.empty()) text << "  events \"" << s.events << "\"\n";
    if (!s.playbackFile.empty()) text << "  playback_file \"" << s.playbackFile << "\"\n";
    if (!s.captureFile.empty()) text << "  capture_file \"" << s.captureFile << "\"\n";
    if (s.mmap) text << "  mmap true\n";
    if (s.stallMs > 0)
        text << "  stall_ms " << s.stallMs << "\n  stall_after_ms " << s.stallAfterMs << "\n  stall_every_ms "
             << s.stallEveryMs << "\n";
    text << "}\n";
    return text.str();
}

inline std::string ClockCardDefault(const std::string& pluginPath, const ClockCardSettings& s) {
    return ClockCardPcm("!default", pluginPath, s);
}

// `default` through the sound server's plugin: playback into `sink`, capture from `source`.
// The server is the one PULSE_SERVER names.
inline std::string PulseDefault(const std::string& sink, const std::string& source) {
    return "pcm.!default {\n  type asym\n"
           "  playback.pcm { type pulse device \"" + sink + "\" }\n"
           "  capture.pcm { type pulse device \"" + source + "\" }\n}\n"
           "ctl.!default { type pulse }\n";
}

// The xruns of `direction` ("playback" or "capture") in an event file of the plugin card that
// came while audio was still to come: frames moved after them. Playback that runs dry after its
// last frame is the end of the audio, not a gap in it.
inline int ClockCardXruns(const std::string& eventsText, const std::string& direction) {
    std::istringstream lines(eventsText);
    std::string line;
    std::vector<unsigned long long> xrunsAfter;
    unsigned long long last = 0;
    const std::string prefix = " " + direction + " ";
    while (std::getline(lines, line)) {
        const size_t at = line.find(prefix);
        const size_t after = line.find(" after ");
        if (at == std::string::npos || after == std::string::npos) continue;
        const unsigned long long frames = std::stoull(line.substr(after + 7));
        if (line.compare(at + prefix.size(), 5, "xrun ") == 0) xrunsAfter.push_back(frames);
        last = std::max(last, frames);
    }
    int count = 0;
    for (unsigned long long frames : xrunsAfter)
        if (frames < last) ++count;
    return count;
}

}  // namespace alsa_test
