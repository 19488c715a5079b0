// The real program started on a Wayland desktop that has no X server: with only WAYLAND_DISPLAY
// named it shows its window through the compositor, and does not fall back to the offscreen
// platform. The compositor is a private one without a screen; the client library's own trace of
// the protocol (WAYLAND_DEBUG) shows the window's surface made, titled and drawn.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "tests/common/temp_folder.h"
#include "tests/e2e/station_folder.h"
#include "tests/e2e/station_process.h"
#include "tests/e2e/wayland_compositor.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int CompositorBoundMs = 15000;
constexpr int StartBoundMs = 15000;
constexpr const char* WindowTitle = "Olvix  Relay  DEMO";

class StationOnWayland : public ::testing::Test {
protected:
    StationOnWayland() : programCopy(InstallStationProgram(folder)) {
        settings.serverMode = true;
        settings.UsePorts(FreeStationPorts());
    }

    std::string Output() const { return folder.Read("output.txt"); }

    // Waits, bounded, until the program's output holds every one of parts.
    bool WaitForOutput(std::initializer_list<std::string> parts) {
        const auto end = Clock::now() + std::chrono::milliseconds(StartBoundMs);
        while (Clock::now() < end) {
            const std::string output = Output();
            bool all = true;
            for (const std::string& part : parts) all = all && output.find(part) != std::string::npos;
            if (all) return true;
            if (station.WaitForEnd(0)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    WaylandCompositor compositor;  // before the station: the station ends before its compositor
    TempFolder folder;
    std::string programCopy;
    LinkSettings settings;
    StationProcess station;
};

TEST_F(StationOnWayland, ShowsItsWindowThroughTheCompositorAndNotOffscreen) {
    ASSERT_TRUE(compositor.Start(CompositorBoundMs)) << compositor.Failure();
    WriteStationFiles(folder, settings);
    // Under the leak checker the toolkit's Wayland platform allocates through frames the fast
    // unwinder cannot follow; the full unwind reaches the libraries its suppressions name.
    const char* leakOptions = std::getenv("LSAN_OPTIONS");
    ASSERT_TRUE(station.Start(programCopy, folder.Path().string(),
                              {"DISPLAY", "QT_QPA_PLATFORM", "WAYLAND_DISPLAY=" + compositor.SocketName(),
                               "XDG_RUNTIME_DIR=" + compositor.RuntimeFolder(), "WAYLAND_DEBUG=client",
                               "LSAN_OPTIONS=" + std::string(leakOptions != nullptr ? leakOptions : "") +
                                   ":fast_unwind_on_malloc=0"}));
    // A top-level window with the station's title, and a buffer of its pixels handed to the
    // compositor: the window is there and drawn.
    EXPECT_TRUE(WaitForOutput({".set_title(\"" + std::string(WindowTitle) + "\")", ".attach(wl_buffer@",
                               "xdg_toplevel@"}))
        << "no window reached the compositor; output:\n" << Output() << "\ncompositor:\n" << compositor.Log();
    ASSERT_TRUE(station.Send(StopSignal::Terminate));
    const auto end = station.WaitForEnd(10000);
    ASSERT_TRUE(end.has_value()) << "still running after SIGTERM";
    const std::string output = Output();
    EXPECT_TRUE(end->exited && end->code == 0) << "exit code " << end->code << ", signal " << end->signal
                                                << "; the end of its output:\n"
                                                << output.substr(output.size() > 4000 ? output.size() - 4000 : 0);
    const std::string log = StationLogText(folder, "ITSLOG");
    EXPECT_NE(log.find("Opening SERVER"), std::string::npos) << log;
    EXPECT_EQ(log.find("No window"), std::string::npos) << log;
    EXPECT_EQ(Output().find("No window"), std::string::npos);
}

}  // namespace
