/*
 * Backs capture and playback with plain files instead of a sound device: FilePcmOpener either
 * fails as its setup says or opens the capture file for reading or the playback file for writing,
 * and FilePcmPort moves raw frames through it at once, with no timing or xruns.
 */
#include "platform/audio/pcm_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace platform {
namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

class FilePcmPort : public PcmPort {
public:
    FilePcmPort(File file, uint32_t frameBytes) : file_(std::move(file)), frameBytes_(frameBytes) {}

    // Always reports every frame as read, whatever fread returned, so a reader never sees the file
    // end.
    PcmTransfer Read(uint8_t* data, uint32_t frames, int) override {
        // Past the end of the file the frames stay as the caller cleared them: silence.
        std::fread(data, frameBytes_, frames, file_.get());
        return {static_cast<long>(frames), false};
    }

    PcmTransfer Write(const uint8_t* data, uint32_t frames, int) override {
        const size_t n = std::fwrite(data, frameBytes_, frames, file_.get());
        std::fflush(file_.get());
        // A short write reports -1 frames; the flush puts each block into the file before
        // returning.
        return {n == frames ? static_cast<long>(frames) : -1L, false};
    }

    // Writes finish at once, so nothing is ever pending and Drop has nothing to discard.
    long Pending() override { return 0; }
    void Drop() override {}

private:
    File file_;
    const uint32_t frameBytes_;
};

}  // namespace

PcmOpener FilePcmOpener(FilePcmSetup setup) {
    return [setup](PcmDirection direction, uint32_t device, const WaveFormat& format, std::unique_ptr<PcmPort>& port,
                   std::string& error) -> MmResult {
        // A setup result other than kMmNoError makes every open fail with that result and text
        // before any file is touched.
        if (setup.openResult != kMmNoError) {
            error = setup.openError;
            return setup.openResult;
        }
        // Only device 0 exists.
        if (device != 0) {
            error = "no device " + std::to_string(device);
            return kMmBadDeviceId;
        }
        const bool capture = direction == PcmDirection::Capture;
        const std::string& path = capture ? setup.captureFile : setup.playbackFile;
        // "wb" empties the playback file at each open.
        File file(std::fopen(path.c_str(), capture ? "rb" : "wb"));
        if (!file) {
            error = path + ": " + std::strerror(errno);
            return kMmNoDriver;
        }
        // blockAlign is the bytes per frame used to count frames in each transfer.
        port = std::make_unique<FilePcmPort>(std::move(file), format.blockAlign);
        return kMmNoError;
    };
}

}  // namespace platform
