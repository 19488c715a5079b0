// The real program asked to close while its start-up shows a box nobody answers, waits for its
// server or reports its sound devices: it ends by itself within a few seconds and starts nothing
// after the close. The boxes are real ones on a private X server: offscreen the program answers
// its boxes itself.
// A station whose radio an operator holds keyed on its window, ended by a signal or by the loss
// of its X server: the last port write clears the data port, and the server log says why.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/alsa_file_config.h"
#include "tests/common/temp_folder.h"
#include "tests/e2e/station_folder.h"
#include "tests/e2e/station_process.h"
#include "tests/e2e/station_window.h"
#include "tests/e2e/x_display.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int StartBoundMs = 15000;
constexpr int CloseBoundMs = 5000;
// A stop of work that has started (devices, threads) waits about 4 s by design; each error report
// it waited out would add the 2 s the panel shows it.
constexpr int StopOfStartedWorkBoundMs = 6500;
// The close of a running station waits about 4 s in its stop of work.
constexpr int RunningCloseBoundMs = 10000;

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

    // The port library's record of the data port, "Out32 888 1" and the like, in order.
    std::vector<std::string> PortWrites() const {
        std::vector<std::string> writes;
        std::istringstream in(folder.Read("icentr_calls.log"));
        for (std::string line; std::getline(in, line);)
            if (line.rfind("Out32", 0) == 0) writes.push_back(line);
        return writes;
    }

    // A server wired to its radio through the tests' port library, shown on the private X server,
    // with the THIS panel's PTT held down as an operator holds it until the radio is keyed.
    void StartKeyedOnDisplay() {
        fs::copy_file(FAKE_ICENTR_PATH, folder.Path() / "icentr.dll");
        settings.serverMode = true;
        settings.txMode = 2;  // the parallel port's PTT line
        StartStationOnDisplay();
        ASSERT_TRUE(WaitForLogLine("ITCLOG", "WSA Startup OK")) << folder.Read("output.txt");
        StationWindow window(display);
        ASSERT_TRUE(window.Find(StartBoundMs)) << "no station window";
        window.Press(Control::ThisPtt);
        const auto end = Clock::now() + std::chrono::milliseconds(StartBoundMs);
        while (Clock::now() < end && (PortWrites().empty() || PortWrites().back() != "Out32 888 1"))
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_FALSE(PortWrites().empty());
        ASSERT_EQ(PortWrites().back(), "Out32 888 1") << "the THIS panel's PTT did not key the radio";
    }

    // The station has ended by itself, its radio released last, its log saying why.
    ProcessEnd ExpectEndedReleasedSaying(const std::string& why) {
        const auto end = station.WaitForEnd(RunningCloseBoundMs);
        EXPECT_TRUE(end.has_value()) << "still running; output:\n" << folder.Read("output.txt");
        if (!end) return {};
        const auto writes = PortWrites();
        EXPECT_FALSE(writes.empty());
        if (!writes.empty()) {
            EXPECT_EQ(writes.back(), "Out32 888 0") << "the radio was left keyed";
        }
        EXPECT_NE(StationLogText(folder, "ITSLOG").find(why), std::string::npos)
            << "no \"" << why << "\" in the server log:\n" << StationLogText(folder, "ITSLOG") << "output:\n"
            << folder.Read("output.txt");
        return *end;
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

using KeyedStation = ClosingStation;

TEST_F(KeyedStation, TheXServerGoneReleasesTheRadioAndTheLogSaysSo) {
    StartKeyedOnDisplay();
    if (HasFatalFailure()) return;
    display.Stop();
    ExpectEndedReleasedSaying("the display is lost");
}

struct WayOut {
    const char* name;
    StopSignal signal;
    const char* said;  // in the server log
    bool closes;       // through the window's close, which ends with code 0
};

void PrintTo(const WayOut& way, std::ostream* out) { *out << way.name; }

class KeyedStationSignal : public ClosingStation, public ::testing::WithParamInterface<WayOut> {};

TEST_P(KeyedStationSignal, ReleasesTheRadioAndTheLogSaysWhy) {
    const WayOut& way = GetParam();
    StartKeyedOnDisplay();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(station.Send(way.signal));
    const ProcessEnd end = ExpectEndedReleasedSaying(way.said);
    if (way.closes) {
        EXPECT_TRUE(end.exited && end.code == 0) << "code " << end.code << ", signal " << end.signal;
    } else {
        EXPECT_FALSE(end.exited) << "the signal was kept from ending the program, code " << end.code;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ways, KeyedStationSignal,
    ::testing::Values(WayOut{"SIGTERM", StopSignal::Terminate, "SIGTERM: the station closes", true},
                      WayOut{"SIGINT", StopSignal::Interrupt, "SIGINT: the station closes", true},
                      WayOut{"SIGHUP", StopSignal::HangUp, "SIGHUP: the station closes", true},
                      WayOut{"SIGQUIT", StopSignal::Quit, "SIGQUIT: the station closes", true},
                      WayOut{"SIGABRT", StopSignal::Abort, "SIGABRT: the program ends at once; the radio is released",
                             false}),
    [](const ::testing::TestParamInfo<WayOut>& row) { return std::string(row.param.name); });

}  // namespace
