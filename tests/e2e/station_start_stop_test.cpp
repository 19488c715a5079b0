// The real station program in a fresh folder: what it writes at start, and how it ends on a signal.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/temp_folder.h"
#include "tests/e2e/station_folder.h"
#include "tests/e2e/station_process.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int StartBoundMs = 15000;
// FinishWork alone waits about 3 s; the whole shutdown is bounded well above it.
constexpr int StopBoundMs = 8000;
constexpr double FinishWorkWaitsMs = 2500;

// A station folder as the installer leaves it, the program and its language files, with an
// options file that gives the station free ports; a client that also listens, as on a first start.
class InstalledStation : public ::testing::Test {
protected:
    InstalledStation() : programCopy(InstallStationProgram(folder)) {
        LinkSettings settings;
        settings.serverMode = false;
        settings.UsePorts(FreeStationPorts());
        folder.Write("KQ1.o", OptionsFileBytes(settings));
    }

    void AddFakePortLibrary() const { fs::copy_file(FAKE_ICENTR_PATH, folder.Path() / "icentr.dll"); }

    void StartStation() { ASSERT_TRUE(station.Start(programCopy, folder.Path().string())); }

    // The text of the log whose name starts with prefix ("ITSLOG" or "ITCLOG"), empty when none.
    std::string LogText(const std::string& prefix) const { return StationLogText(folder, prefix); }

    // Waits, bounded, until the log holds the text; false when the program ended or time ran out.
    bool WaitForLogLine(const std::string& prefix, const std::string& text, int boundMs = StartBoundMs) {
        const auto end = Clock::now() + std::chrono::milliseconds(boundMs);
        while (Clock::now() < end) {
            if (LogText(prefix).find(text) != std::string::npos) return true;
            if (const auto ended = station.WaitForEnd(0)) {
                ADD_FAILURE() << "the program ended early (exit code " << ended->code << ", signal "
                              << ended->signal << "); its output:\n" << folder.Read("output.txt");
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ADD_FAILURE() << "no \"" << text << "\" in " << prefix << "; program output:\n"
                      << folder.Read("output.txt");
        return false;
    }

    std::vector<std::string> LogFolderEntries() const {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(folder.Path() / "LOG", ec))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // Sends the signal and checks the program ended by itself, with code 0, after FinishWork's waits.
    void StopWith(StopSignal signal) {
        const auto sent = Clock::now();
        ASSERT_TRUE(station.Send(signal));
        const auto end = station.WaitForEnd(StopBoundMs);
        ASSERT_TRUE(end.has_value()) << SignalName(signal) << " did not end the program within "
                                     << StopBoundMs << " ms";
        const double tookMs = std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
        EXPECT_TRUE(end->exited) << "killed by signal " << end->signal;
        EXPECT_EQ(end->code, 0);
        EXPECT_GE(tookMs, FinishWorkWaitsMs) << "ended without the waits of FinishWork";
    }

    TempFolder folder;
    std::string programCopy;
    StationProcess station;  // after the folder: a leftover child is killed before it is removed
};

TEST_F(InstalledStation, FolderWithoutLogsGetsTheLogFolderWithItsTwoLogsAndTheLibraryError) {
    StartStation();
    ASSERT_TRUE(WaitForLogLine("ITSLOG", ": Lib icentr.dll load ERROR!!!\r\n"));
    ASSERT_TRUE(WaitForLogLine("ITCLOG", ": WSA Startup OK\r\n"));
    const auto names = LogFolderEntries();
    ASSERT_EQ(names.size(), 2u);
    const std::regex client("ITCLOG(\\d{10})\\.log");
    const std::regex server("ITSLOG(\\d{10})\\.log");
    std::smatch c, s;
    ASSERT_TRUE(std::regex_match(names[0], c, client)) << names[0];
    ASSERT_TRUE(std::regex_match(names[1], s, server)) << names[1];
    EXPECT_EQ(c[1].str(), s[1].str()) << "the two names carry different minutes";
    // Every line is "dd.mm.yyyy hh:mm:ss: text" ending in CR LF.
    const std::string log = LogText("ITSLOG");
    EXPECT_TRUE(std::regex_search(log, std::regex("^\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d: ")))
        << log;
    StopWith(StopSignal::Terminate);
}

TEST_F(InstalledStation, AStartInTheSameMinuteAddsToTheLogsOfTheStartBefore) {
    // A start that crashes (killed), then the next one. When a minute ends between two starts the
    // second gets a pair of its own: the older pair goes and the next start is tried, since
    // three quick starts do not straddle two minute boundaries.
    constexpr const char* StartLine = ": ======== Start of the station ========\r\n";
    const auto startsLogged = [this] {
        int count = 0;
        for (const std::string& name : LogFolderEntries()) {
            const std::string text = folder.Read("LOG/" + name);
            for (size_t at = text.find(": WSA Startup OK\r\n"); at != std::string::npos;
                 at = text.find(": WSA Startup OK\r\n", at + 1))
                ++count;
        }
        return count;
    };
    std::vector<std::string> before;
    for (int start = 0; start < 3; ++start) {
        const auto namesBefore = LogFolderEntries();
        const int startsBefore = startsLogged();
        StartStation();
        const auto end = Clock::now() + std::chrono::milliseconds(StartBoundMs);
        while (startsLogged() == startsBefore && Clock::now() < end && !station.WaitForEnd(0))
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_GT(startsLogged(), startsBefore) << folder.Read("output.txt");
        station.Kill();
        if (start > 0 && LogFolderEntries() == namesBefore) break;
        for (const std::string& name : namesBefore) fs::remove(folder.Path() / "LOG" / name);
        before = {LogText("ITSLOG"), LogText("ITCLOG")};
    }
    ASSERT_EQ(LogFolderEntries().size(), 2u) << "no two starts within one minute";
    // Each log with a line that every start writes into it.
    const char* const logs[][2] = {{"ITSLOG", ": Opening SERVER\r\n"}, {"ITCLOG", ": WSA Startup OK\r\n"}};
    for (int log = 0; log < 2; ++log) {
        SCOPED_TRACE(logs[log][0]);
        const std::string after = LogText(logs[log][0]);
        ASSERT_NE(before[log].find(logs[log][1]), std::string::npos) << before[log];
        EXPECT_EQ(before[log].find(StartLine), 19u) << "a first start's log does not begin with its start line";
        // The earlier start's lines stay as they were; the new start's part begins with its line.
        ASSERT_EQ(after.substr(0, before[log].size()), before[log]);
        const std::string added = after.substr(before[log].size());
        EXPECT_TRUE(std::regex_search(added, std::regex("^\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d: ={8} Start")))
            << added;
        EXPECT_NE(added.find(logs[log][1]), std::string::npos) << added;
    }
}

TEST_F(InstalledStation, StopSignalsRunTheNormalShutdown) {
    for (StopSignal signal : {StopSignal::Terminate, StopSignal::Interrupt, StopSignal::HangUp}) {
        SCOPED_TRACE(SignalName(signal));
        fs::remove_all(folder.Path() / "LOG");
        StartStation();
        ASSERT_TRUE(WaitForLogLine("ITCLOG", ": WSA Startup OK\r\n"));
        StopWith(signal);
        if (HasFatalFailure()) return;
        EXPECT_EQ(LogText("ITCLOG").find("Exception"), std::string::npos) << LogText("ITCLOG");
    }
}

// A machine without a sound card: the capture never started, so its stop has nothing to wait for,
// and an ordinary quit writes no error.
TEST_F(InstalledStation, QuitWithoutASoundCardLogsNoCaptureError) {
    folder.Write("asound.conf", "pcm.!default { type hw card 99 }\n");
    ASSERT_TRUE(station.Start(programCopy, folder.Path().string(),
                              {"ALSA_CONFIG_PATH=/usr/share/alsa/alsa.conf:" + (folder.Path() / "asound.conf").string()}));
    ASSERT_TRUE(WaitForLogLine("ITCLOG", "Error :Unable to open In device"));
    StopWith(StopSignal::Terminate);
    if (HasFatalFailure()) return;
    const std::string log = LogText("ITSLOG");
    EXPECT_NE(log.find(": wave in device 0 not opened: default: "), std::string::npos) << log;
    EXPECT_EQ(log.find("FinishACMRec error"), std::string::npos) << log;
}

TEST_F(InstalledStation, PortLibraryInTheProgramFolderGetsTheDataPortClearedOnce) {
    AddFakePortLibrary();
    StartStation();
    // The UDP start comes after the library step of the start.
    ASSERT_TRUE(WaitForLogLine("ITCLOG", ": WSA Startup OK\r\n"));
    EXPECT_EQ(folder.Read("icentr_calls.log"), "Out32 888 0\n");
    EXPECT_EQ(LogText("ITSLOG").find("load ERROR"), std::string::npos) << LogText("ITSLOG");
    StopWith(StopSignal::Terminate);
}

}  // namespace
