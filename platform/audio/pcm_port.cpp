/*
 * Chooses how every wave port is opened and where device log lines go. The test opener and the log
 * sink each live in a function-local static with its own mutex, so any thread may set or use them;
 * an empty opener means ALSA.
 */
#include "platform/audio/pcm_port.h"

#include <mutex>

namespace platform {
namespace {

std::mutex& SinkMutex() {
    static std::mutex m;
    return m;
}
WaveLogSink& Sink() {
    static WaveLogSink sink;
    return sink;
}

std::mutex& OpenerMutex() {
    static std::mutex m;
    return m;
}
PcmOpener& TestOpener() {
    static PcmOpener opener;
    return opener;
}

}  // namespace

MmResult OpenPcm(PcmDirection direction, uint32_t device, const WaveFormat& format, std::unique_ptr<PcmPort>& port,
                 std::string& error) {
    PcmOpener opener;
    {
        std::lock_guard lock(OpenerMutex());
        // The opener is copied under the lock and called outside it, so an open that takes long
        // never blocks SetPcmOpenerForTests.
        opener = TestOpener();
    }
    if (opener) return opener(direction, device, format, port, error);
    return OpenAlsaPcm(direction, device, format, port, error);
}

void SetPcmOpenerForTests(PcmOpener opener) {
    std::lock_guard lock(OpenerMutex());
    TestOpener() = std::move(opener);
}

void SetWaveLogSink(WaveLogSink sink) {
    std::lock_guard lock(SinkMutex());
    Sink() = std::move(sink);
}

void WaveLog(const std::string& line) {
    // The sink runs under the mutex, so it is never replaced while a device thread is inside it.
    std::lock_guard lock(SinkMutex());
    if (Sink()) Sink()(line);
}

}  // namespace platform
