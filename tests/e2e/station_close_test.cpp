// The real program asked to close while its start-up shows a box nobody answers, waits for its
// server or reports its sound devices: it ends by itself within a few seconds and starts nothing
// after the close. The boxes are real ones on a private X server: offscreen the program answers
// its boxes itself.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/common/alsa_file_config.h"
#include "tests/common/temp_folder.h"
#include "tests/e2e/station_folder.h"
#include "tests/e2e/station_process.h"
#include "tests/e2e/x_display.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int StartBoundMs = 15000;
constexpr int CloseBoundMs = 5000;
// A stop of work that has started (devices, threads) waits about 4 s by design; each error report
// it waited out would add the 2 s the panel shows it.
constexpr int StopOfStartedWorkBoundMs = 6500;

// A TCP listener on 127.0.0.1 at a port the system picks, so the station cannot listen there.
class TakenPort {
public:
    TakenPort() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(fd_, 1) == 0 && ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port_ = ntohs(address.sin_port);
    }
    ~TakenPort() { ::close(fd_); }
    TakenPort(const TakenPort&) = delete;
    TakenPort& operator=(const TakenPort&) = delete;
    int Port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

class ClosingStation : public ::testing::Test {
protected:
    ClosingStation() : programCopy(InstallStationProgram(folder)) { settings.UsePorts(FreeStationPorts()); }

    void StartStation() {
        WriteStationFiles(folder, settings);
        ASSERT_TRUE(station.Start(programCopy, folder.Path().string()));
    }

    // The same on a private X server, where a box stays open until someone answers it.
    void StartStationOnDisplay() {
        ASSERT_TRUE(display.Start(StartBoundMs)) << "no private X server";
        WriteStationFiles(folder, settings);
        ASSERT_TRUE(station.Start(programCopy, folder.Path().string(),
                                  {"DISPLAY=" + display.Name(), "QT_QPA_PLATFORM=xcb"}));
    }

    bool WaitForLogLine(const std::string& prefix, const std::string& text) {
        const auto end = Clock::now() + std::chrono::milliseconds(StartBoundMs);
        while (Clock::now() < end) {
            if (StationLogText(folder, prefix).find(text) != std::string::npos) return true;
            if (station.WaitForEnd(0)) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // SIGTERM ends the program by itself, with code 0, within the bound.
    void ExpectTerminateEndsIt(int boundMs = CloseBoundMs) {
        ASSERT_TRUE(station.Send(StopSignal::Terminate));
        const auto end = station.WaitForEnd(boundMs);
        ASSERT_TRUE(end.has_value()) << "still running " << boundMs << " ms after SIGTERM; output:\n"
                                     << folder.Read("output.txt");
        EXPECT_TRUE(end->exited) << "killed by signal " << end->signal;
        EXPECT_EQ(end->code, 0) << folder.Read("output.txt");
    }

    bool Started() const {
        return StationLogText(folder, "ITCLOG").find("WSA Startup OK") != std::string::npos;
    }

    TempFolder folder;
    std::string programCopy;
    LinkSettings settings;
    XDisplay display;
    StationProcess station;  // after the folder and the display: a leftover child is killed first
};

TEST_F(ClosingStation, TerminateWhileAStartUpBoxIsOpenEndsItAndStartsNothing) {
    // Without the local language file, reading the texts shows a box before the work starts.
    fs::remove(folder.Path() / "KQ_lo.txt");
    settings.serverMode = false;  // a client: before the mend it kept reconnecting without a window
    settings.autoConnect = true;
    StartStationOnDisplay();
    // The log files are made first thing; the box follows within a moment. A close that comes
    // before it must be held all the same.
    const auto end = Clock::now() + std::chrono::milliseconds(StartBoundMs);
    while (!fs::exists(folder.Path() / "LOG") && Clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(fs::exists(folder.Path() / "LOG")) << folder.Read("output.txt");
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    ExpectTerminateEndsIt();
    EXPECT_FALSE(Started()) << StationLogText(folder, "ITCLOG");
}

TEST_F(ClosingStation, TerminateWhileTheListenErrorOfATakenPortIsShownEndsIt) {
    const TakenPort taken;
    ASSERT_GT(taken.Port(), 0);
    settings.serverMode = true;
    settings.port1 = taken.Port();
    StartStationOnDisplay();
    ASSERT_TRUE(WaitForLogLine("ITSLOG", "Cannot listen on port " + std::to_string(taken.Port())))
        << StationLogText(folder, "ITSLOG");
    ExpectTerminateEndsIt();
    EXPECT_FALSE(Started());
}

TEST_F(ClosingStation, TerminateDuringTheConnectionWaitEndsIt) {
    settings.serverMode = false;
    settings.stayServerOn = false;
    settings.autoConnect = true;
    settings.serverPort1 = FreeTcpPort();  // nothing listens there: the client keeps waiting
    StartStation();
    ASSERT_TRUE(WaitForLogLine("ITCLOG", "CLI")) << StationLogText(folder, "ITCLOG");
    ExpectTerminateEndsIt();
    EXPECT_FALSE(Started()) << StationLogText(folder, "ITCLOG");
}

TEST_F(ClosingStation, TerminateWhileTheStartReportsItsSoundDevicesEndsItAsQuicklyAsLater) {
    // No sound card: each device the start opens gives its error report, which the info panel
    // shows for two seconds. A close during them does not wait them out.
    folder.Write("asound.conf", "pcm.!default \"no_such_card\"\n");
    settings.serverMode = true;
    WriteStationFiles(folder, settings);
    ASSERT_TRUE(station.Start(programCopy, folder.Path().string(),
                              {"ALSA_CONFIG_PATH=" + alsa_test::ConfigPath(folder.File("asound.conf"))}));
    ASSERT_TRUE(WaitForLogLine("ITCLOG", ": Error :")) << StationLogText(folder, "ITCLOG");
    ExpectTerminateEndsIt(StopOfStartedWorkBoundMs);
}

}  // namespace
