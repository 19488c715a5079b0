#include "tests/e2e/net/link_station.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/e2e/station_folder.h"
#include "tests/station/options/options_image.h"

std::string OptionsFileBytes(const LinkSettings& s) {
    OptionsImage image(0);
    image.Chars(OptionsImage::Version, "KQ v 1.11")
        .U8(OptionsImage::ServerModeAt, s.serverMode ? 1 : 0)
        .I32(OptionsImage::Port1At, s.port1)
        .I16(OptionsImage::Port2At, static_cast<int16_t>(s.port2))
        .I32(OptionsImage::ServerPort1At, s.serverPort1)
        .I16(OptionsImage::ServerPort2At, static_cast<int16_t>(s.serverPort2))
        .I16(OptionsImage::ClientPort2At, static_cast<int16_t>(s.clientPort2))
        .U8(OptionsImage::AutoConnectAt, s.autoConnect ? 1 : 0)
        .U8(OptionsImage::StayServerOnAt, s.stayServerOn ? 1 : 0)
        .Texts({s.serverIp, s.passwords.at(0), s.passwords.at(1), s.passwords.at(2)})
        .I32(OptionsImage::InDevNAt, 0)
        .I32(OptionsImage::OutDevNAt, 0)
        .F32(OptionsImage::MicBoostAt, 1.01f)
        .I16(OptionsImage::VoxOnLevelAt, 1500)
        .I16(OptionsImage::VoxOffLevelAt, 1000)
        .I16(OptionsImage::SilenceThresholdAt, 300)
        .I32(OptionsImage::JitterBuffersAt, 4)
        .I16(OptionsImage::ComfortNoiseLevelAt, 10)
        .I32(OptionsImage::LptBaseAt, 888)
        .I32(OptionsImage::LptRxThresholdAt, 100)
        .I32(OptionsImage::RXModeAt, 3)
        .I32(OptionsImage::TXModeAt, 1)
        .F64(OptionsImage::PttOffTimeAt, 0.0006)
        .F64(OptionsImage::CliTimeOutAt, 0.0009)
        .I32(OptionsImage::LanguageAt, 1)
        .U8(OptionsImage::OwnAdvIntervalAt, 1)
        .U8(OptionsImage::PeerAdvIntervalAt, 1);
    return image.Bytes();
}

LinkStation::LinkStation(const LinkSettings& settings) : program_(InstallStationProgram(folder_)) {
    folder_.Write("KQ1.o", OptionsFileBytes(settings));
    folder_.Write("KQ1.id", "NIC=" + settings.nick + "\nPassword=" + settings.password + "\n");
}

bool LinkStation::Start() { return process_.Start(program_, folder_.Path().string()); }

bool LinkStation::Terminate(int boundMs) {
    if (!process_.Running()) return true;
    process_.Send(StopSignal::Terminate);
    if (process_.WaitForEnd(boundMs)) return true;
    process_.Kill();
    return false;
}

bool WaitUntil(const std::function<bool()>& done, int boundMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    do {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

std::string LinkStation::Log(const std::string& prefix) const { return StationLogText(folder_, prefix); }

int LinkStation::Count(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

bool LinkStation::WaitForLog(const std::string& prefix, const std::string& text, int boundMs, int count) const {
    return WaitUntil([&] { return Count(Log(prefix), text) >= count; }, boundMs);
}

double LinkStation::CpuSeconds() const {
    std::ifstream in("/proc/" + std::to_string(Pid()) + "/stat");
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Fields after the command name in parentheses; utime and stime are fields 14 and 15.
    const size_t close = all.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(all.substr(close + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i == 14 || i == 15) ticks += std::stod(field);
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

namespace {
int FreePort(int type) {
    const int fd = ::socket(AF_INET, type, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}
}  // namespace

int FreeTcpPort() { return FreePort(SOCK_STREAM); }
int FreeUdpPort() { return FreePort(SOCK_DGRAM); }

PairSettings FreePairSettings() {
    PairSettings pair;
    pair.server.serverMode = true;
    pair.server.port1 = FreeTcpPort();
    pair.server.port2 = FreeUdpPort();
    pair.client.serverMode = false;
    pair.client.autoConnect = true;
    pair.client.stayServerOn = false;
    pair.client.port1 = FreeTcpPort();
    pair.client.serverPort1 = pair.server.port1;
    pair.client.serverPort2 = pair.server.port2;
    pair.client.clientPort2 = FreeUdpPort();
    return pair;
}
