/*
 * Scripts the fake parallel-port library through files in a station's folder and reads its call
 * logs back. SetStatus writes the value the status port answers, while DataWrites and TimedCalls
 * parse the library's plain and timed logs, one call per line. FindKeyingTimes joins the timed
 * logs of two stations on one monotonic clock to order a transmission's receive start and stop
 * against the far radio's keying and release.
 */
#include "tests/e2e/radio/radio_station.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

namespace {

// Whatever settings come in, the station keys through the port and takes its receive state from
// the status threshold; every other setting passes through unchanged.
LinkSettings Wired(LinkSettings settings) {
    settings.txMode = 2;  // the parallel port's PTT line
    settings.lptRxThreshold = kStatusThreshold;
    return settings;
}

}  // namespace

RadioStation::RadioStation(LinkSettings settings) : VoiceStation(Wired(settings), voice_test::kRxStatusPort) {
    // Starting at 0 keeps the status under the threshold, so the radio is not receiving until a
    // test raises it.
    SetStatus(0);
}

void RadioStation::SetStatus(int value) const {
    Folder().Write("icentr_inp.new", std::to_string(value) + "\n");
    // Because the value is written under another name first, a reader of icentr_inp.txt sees
    // either the old file or the whole new one, never a half-written line.
    std::filesystem::rename(Folder().Path() / "icentr_inp.new", Folder().Path() / "icentr_inp.txt");
}

std::vector<int> RadioStation::DataWrites() const {
    std::vector<int> values;
    std::istringstream in(Folder().Read("icentr_calls.log"));
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string call;
        int port = 0;
        int value = 0;
        // Lines that do not parse as name, port and value are skipped, and so are reads and writes
        // on other ports.
        if (fields >> call >> port >> value && call == "Out32" && port == kDataPort) values.push_back(value);
    }
    return values;
}

int RadioStation::LastDataWrite() const {
    const std::vector<int> writes = DataWrites();
    return writes.empty() ? -1 : writes.back();
}

std::vector<TimedPortCall> RadioStation::TimedCalls() const {
    std::vector<TimedPortCall> calls;
    std::istringstream in(Folder().Read("icentr_timed.log"));
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        TimedPortCall call;
        std::string name;
        if (fields >> call.ns >> name >> call.port >> call.value) {
            call.write = name == "Out32";
            calls.push_back(call);
        }
    }
    return calls;
}

std::optional<KeyingTimes> FindKeyingTimes(const RadioStation& sender, const RadioStation& receiver,
                                           int64_t sinceNs) {
    const auto first = [](const std::vector<TimedPortCall>& calls, int64_t fromNs, bool write, int port,
                          auto matches) -> std::optional<int64_t> {
        for (const TimedPortCall& call : calls)
            if (call.ns >= fromNs && call.write == write && call.port == port && matches(call.value)) return call.ns;
        return std::nullopt;
    };
    const auto over = [](int value) { return value > kStatusThreshold; };
    const auto sent = sender.TimedCalls();
    const auto heard = receiver.TimedCalls();
    const auto began = first(sent, sinceNs, false, kStatusPort, over);
    if (!began) return std::nullopt;
    // Searching from began makes this the first read back under the threshold after receiving
    // started.
    const auto stopped = first(sent, *began, false, kStatusPort, [&](int value) { return !over(value); });
    const auto keyed = first(heard, sinceNs, true, kDataPort, [](int value) { return value == 1; });
    if (!stopped || !keyed) return std::nullopt;
    // Searching from keyed makes this the first release after that keying.
    const auto released = first(heard, *keyed, true, kDataPort, [](int value) { return value == 0; });
    if (!released) return std::nullopt;
    return KeyingTimes{*began, *stopped, *keyed, *released};
}

int64_t LatestCallNs(const RadioStation& station) {
    const auto calls = station.TimedCalls();
    return calls.empty() ? 0 : calls.back().ns;
}

std::vector<int> Collapsed(std::vector<int> values) {
    // std::unique drops adjacent repeats only, so {1, 0, 1} stays as it is.
    values.erase(std::unique(values.begin(), values.end()), values.end());
    return values;
}

bool VoicePlayed(const voice_test::VoiceStation& station) {
    constexpr int kVoicePeak = 1000;
    const voice_test::Bytes played = station.Played();
    for (size_t i = 0; i + 1 < played.size(); i += 2)
        if (std::abs(int{static_cast<int16_t>(played[i] | (played[i + 1] << 8))}) > kVoicePeak) return true;
    return false;
}
