// A file-backed stand-in of the sound system for tests: capture reads raw 16-bit frames from one
// file (silence after its end), playback appends raw frames to another. It never waits, so the
// wave device above paces it by the host clock. An open can be made to fail with a chosen code and text.
#pragma once

#include <string>

#include "platform/audio/pcm_port.h"

namespace platform {

struct FilePcmSetup {
    std::string captureFile;   // read by every capture device opened
    std::string playbackFile;  // written by every playback device opened (truncated at open)
    MmResult openResult = kMmNoError;  // anything else: every open fails with it
    std::string openError = "no sound device";
};

PcmOpener FilePcmOpener(FilePcmSetup setup);

}  // namespace platform
