#include "tests/e2e/radio/radio_station.h"

#include <filesystem>
#include <sstream>
#include <string>

namespace {

LinkSettings Wired(LinkSettings settings) {
    settings.txMode = 2;  // the parallel port's PTT line
    settings.lptRxThreshold = kStatusThreshold;
    return settings;
}

}  // namespace

RadioStation::RadioStation(LinkSettings settings) : VoiceStation(Wired(settings), voice_test::kRxStatusPort) {
    SetStatus(0);
}

void RadioStation::SetStatus(int value) const {
    Folder().Write("icentr_inp.new", std::to_string(value) + "\n");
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
        if (fields >> call >> port >> value && call == "Out32" && port == kDataPort) values.push_back(value);
    }
    return values;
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

const TimedPortCall* FirstCall(const std::vector<TimedPortCall>& calls, int64_t fromNs, bool write, int port,
                               bool (*matches)(int value)) {
    for (const TimedPortCall& call : calls)
        if (call.ns >= fromNs && call.write == write && call.port == port && matches(call.value)) return &call;
    return nullptr;
}
