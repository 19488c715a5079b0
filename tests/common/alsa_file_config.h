// An ALSA configuration whose default device is file-backed: capture reads a raw file, playback
// writes one, both through the null device, so the sound system itself never waits. The tests of
// the wave devices and the stations started as processes use it alike.
#pragma once

#include <string>

namespace alsa_test {

// The text of an asound.conf whose `default` captures from `captureFile` and plays into
// `playbackFile` (16-bit raw samples, no header).
inline std::string FileBackedDefault(const std::string& captureFile, const std::string& playbackFile) {
    return "pcm.!default {\n"
           "  type asym\n"
           "  capture.pcm { type file infile \"" + captureFile + "\" file \"/dev/null\" slave.pcm \"null\" }\n"
           "  playback.pcm { type file file \"" + playbackFile + "\" format \"raw\" slave.pcm \"null\" }\n"
           "}\n";
}

// The value of ALSA_CONFIG_PATH that adds `configFile` to the system's own configuration.
inline std::string ConfigPath(const std::string& configFile) { return "/usr/share/alsa/alsa.conf:" + configFile; }

}  // namespace alsa_test
