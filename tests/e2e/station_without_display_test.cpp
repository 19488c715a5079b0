// The real program started as on a machine without a screen (no DISPLAY, WAYLAND_DISPLAY or
// QT_QPA_PLATFORM): it chooses the offscreen platform itself and says so in its server log, and
// the boxes nobody can answer are logged and take their default answer, so the station goes on.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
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
constexpr const char* StartLine = ": ======== Start of the station ========\r\n";
constexpr const char* OffscreenNote = "The station runs on the offscreen platform; each message box is "
                                      "logged and answered with its default button.";

// True when something accepts a TCP connection on 127.0.0.1:port.
bool Listens(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

// A display name no X server answers: one whose socket is not there.
std::string UnreachableDisplay() {
    for (int n = 977; n < 1000; ++n)
        if (!fs::exists("/tmp/.X11-unix/X" + std::to_string(n))) return ":" + std::to_string(n);
    return ":999";
}

// A server station installed in a fresh folder, started with no display named at all.
class StationWithoutDisplay : public ::testing::Test {
protected:
    StationWithoutDisplay() : programCopy(InstallStationProgram(folder)) {
        settings.serverMode = true;
        settings.UsePorts(FreeStationPorts());
    }

    void Start(std::vector<std::string> environment = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        ASSERT_TRUE(station.Start(programCopy, folder.Path().string(), environment));
    }

    std::string Output() const { return folder.Read("output.txt"); }

    // Waits, bounded, until the log whose name starts with prefix holds text.
    bool WaitForLogLine(const std::string& prefix, const std::string& text) {
        const auto end = Clock::now() + std::chrono::milliseconds(StartBoundMs);
        while (Clock::now() < end) {
            if (StationLogText(folder, prefix).find(text) != std::string::npos) return true;
            if (station.WaitForEnd(0)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ADD_FAILURE() << "no \"" << text << "\" in " << prefix << ":\n" << StationLogText(folder, prefix);
        return false;
    }

    // Waits, bounded, until the station accepts a connection on its "Port 1".
    bool WaitUntilListening() {
        const auto end = Clock::now() + std::chrono::milliseconds(StartBoundMs);
        while (Clock::now() < end) {
            if (Listens(settings.port1)) return true;
            if (const auto ended = station.WaitForEnd(0)) {
                ADD_FAILURE() << "the program ended (exit code " << ended->code << ", signal " << ended->signal
                              << "); its output:\n" << Output();
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ADD_FAILURE() << "nothing listens on port " << settings.port1 << "; output:\n" << Output();
        return false;
    }

    // The station ends by itself on SIGTERM, as with a display.
    void ExpectTerminateEndsIt() {
        ASSERT_TRUE(station.Send(StopSignal::Terminate));
        const auto end = station.WaitForEnd(8000);
        ASSERT_TRUE(end.has_value()) << "still running after SIGTERM; output:\n" << Output();
        EXPECT_TRUE(end->exited) << "killed by signal " << end->signal << "; output:\n" << Output();
        EXPECT_EQ(end->code, 0);
    }

    TempFolder folder;
    std::string programCopy;
    LinkSettings settings;
    StationProcess station;  // after the folder: a leftover child is killed before it is removed
};

TEST_F(StationWithoutDisplay, ChoosesOffscreenItselfAndSaysWhyInTheServerLogRightAfterTheStart) {
    const std::string display = UnreachableDisplay();
    const struct {
        std::vector<std::string> environment;
        std::string reason;
    } cases[] = {
        {{"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"},
         "No window: no display is named (DISPLAY and WAYLAND_DISPLAY are unset). "},
        {{"DISPLAY=" + display, "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"},
         "No window: the display cannot be reached (DISPLAY=" + display + "). "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        fs::remove_all(folder.Path() / "LOG");
        WriteStationFiles(folder, settings);
        Start(c.environment);
        ASSERT_TRUE(WaitUntilListening());
        const std::string log = StationLogText(folder, "ITSLOG");
        const size_t start = log.find(StartLine);
        ASSERT_NE(start, std::string::npos) << log;
        // The note is the line after the start line: "dd.mm.yyyy hh:mm:ss: " and the text.
        const size_t next = start + std::string(StartLine).size();
        EXPECT_EQ(log.substr(next + 21, c.reason.size() + std::string(OffscreenNote).size()),
                  c.reason + OffscreenNote)
            << log;
        ExpectTerminateEndsIt();
        if (HasFatalFailure()) return;
    }
}

TEST_F(StationWithoutDisplay, StartUpBoxesAreLoggedAndAnsweredSoTheServerListens) {
    // A bad length of the first text of the options file: the read fails with a box.
    std::string options = OptionsFileBytes(settings);
    options.replace(32, 4, std::string("\xff\xff\xff\x7f", 4));  // the text area begins at offset 32
    WriteStationFiles(folder, settings);
    folder.Write("KQ1.o", options);
    Start();
    ASSERT_TRUE(WaitUntilListening());
    const std::string log = StationLogText(folder, "ITSLOG");
    EXPECT_NE(log.find(": Box \"ERROR! \" answered OK (no display to show it): Options file read ERROR\r\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Opening SERVER"), std::string::npos) << log;
    ExpectTerminateEndsIt();
}

// Counts the non-overlapping occurrences of part in text.
size_t CountOf(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

TEST_F(StationWithoutDisplay, ADamagedOptionsFileGivesItsBoxOncePerStart) {
    std::string options = OptionsFileBytes(settings);
    options.replace(32, 4, std::string("\xff\xff\xff\x7f", 4));
    WriteStationFiles(folder, settings);
    folder.Write("KQ1.o", options);
    Start();
    ASSERT_TRUE(WaitUntilListening());
    // This line comes after the last step of the start that lets a close in: from there the start
    // runs to its end before the close is served, so the log below holds the whole start.
    ASSERT_TRUE(WaitForLogLine("ITCLOG", ": WSA Startup OK\r\n"));
    ExpectTerminateEndsIt();
    const std::string log = StationLogText(folder, "ITSLOG");
    EXPECT_EQ(CountOf(log, "answered OK (no display to show it): Options file read ERROR\r\n"), 1u) << log;
}

TEST_F(StationWithoutDisplay, AnUnusableLogFolderGivesBoxesOnItsOutputAndTheServerStillListens) {
    WriteStationFiles(folder, settings);
    folder.Write("LOG", "a file where the log folder belongs");
    Start();
    ASSERT_TRUE(WaitUntilListening());
    // Nothing can be logged: each box that says so goes to the program's output.
    const std::string output = Output();
    EXPECT_NE(output.find("answered OK (no display to show it): Ошибка открытия файла LOG/ITSLOG"),
              std::string::npos)
        << output;
    EXPECT_NE(output.find(OffscreenNote), std::string::npos) << output;
    ExpectTerminateEndsIt();
    EXPECT_EQ(folder.Read("LOG"), "a file where the log folder belongs");
}

}  // namespace
