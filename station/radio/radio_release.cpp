#include "station/radio/radio_release.h"

#include <atomic>

#include "platform/abrupt_end.h"
#include "station/log.h"
#include "station/settings.h"

namespace {

std::atomic<Out32Func> armedOut{nullptr};
std::atomic<uint16_t> armedPort{0};
std::atomic<bool> portRefused{false};
std::atomic<bool> releasedForEnd{false};
std::atomic<int> writesUnderWay{0};
std::atomic<int> releasesUnderWay{0};

// A port write takes microseconds; the bound only matters when the write under way cannot end
// (the end came on the writing thread itself), and the release goes ahead then.
constexpr int WriteWaitMs = 100;
constexpr int ReleaseWaitMs = 500;

struct Counted {
    explicit Counted(std::atomic<int>& count) : count_(count) { ++count_; }
    ~Counted() { --count_; }
    Counted(const Counted&) = delete;
    Counted& operator=(const Counted&) = delete;
    std::atomic<int>& count_;
};

}  // namespace

void WriteDataPort(uint16_t value) {
    // The end's handler never runs inside the library on this thread: it would wait for the
    // library's own lock, which this thread holds.
    const platform::AbruptEndHeld held;
    // Counted before the flag is read: a release that sets it after waits for this write.
    const Counted underWay(writesUnderWay);
    if (releasedForEnd) return;
    if (Out32Func out = pOut32Func) out(static_cast<uint16_t>(LptBase), value);
}

void ArmRadioRelease(Out32Func out, uint16_t port) {
    portRefused = false;
    armedPort = port;
    armedOut = out;
}

void MarkPortRefused() { portRefused = true; }

void DisarmRadioRelease() {
    armedOut = nullptr;
    for (int waited = 0; releasesUnderWay > 0 && waited < ReleaseWaitMs; ++waited) platform::PauseAtOnce(1);
}

bool ReleaseRadioAtOnce() {
    const Counted underWay(releasesUnderWay);
    releasedForEnd = true;
    for (int waited = 0; writesUnderWay > 0 && waited < WriteWaitMs; ++waited) platform::PauseAtOnce(1);
    const Out32Func out = armedOut;
    if (out == nullptr) return false;
    try {
        out(armedPort, 0);
    } catch (...) {
        return false;
    }
    return !portRefused;
}

void ResetRadioRelease() {
    DisarmRadioRelease();
    releasedForEnd = false;
    portRefused = false;
}

void StationLastWord(const char* reason) {
    const bool released = ReleaseRadioAtOnce();
    const char* said = ": the program ends at once";
    if (released) said = ": the program ends at once; the radio is released";
    else if (portRefused) said = ": the program ends at once; the radio is not released, its port was refused";
    SrvLogAtOnce(reason, said);
}
