// The release of an abrupt end: the data port cleared with the entry armed at the library's load,
// whatever the radio and the F lines were, and no write of the station after it. And the real
// ends, each in a child process with the station's handlers and the tests' port library: the
// last write of the record clears the port, and the server log says whether the radio is released.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/abrupt_end.h"
#include "station/radio/port_library.h"
#include "station/radio/radio_release.h"
#include "station/settings.h"
#include "station/special_folders.h"
#include "tests/common/abrupt_child.h"
#include "tests/station/radio/radio_fixture.h"

namespace radio_test {
namespace {

class RadioRelease : public RadioTest {
protected:
    void SetUp() override {
        RadioTest::SetUp();
        ResetRadioRelease();
        TXMode = 2;
        FControlEnabled = 1;
        ArmRadioRelease(FakeOut32, static_cast<uint16_t>(LptBase));
    }
    void TearDown() override {
        ResetRadioRelease();
        RadioTest::TearDown();
    }
};

TEST_F(RadioRelease, ClearsTheDataPortAndNoWriteComesAfter) {
    struct Row {
        const char* name;
        std::function<void()> after;  // what the station still does once the release has run
    };
    const Row rows[] = {
        {"a keying", SetPTTOn},
        {"a hold for a playback", [] { HoldPTT(true); }},
        {"a pulse on an F line", F1Click},
        {"an unkeying", SetPTTOff},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ResetRadioRelease();
        ArmRadioRelease(FakeOut32, static_cast<uint16_t>(LptBase));
        SetPTTOn();
        Writes.clear();
        ASSERT_TRUE(ReleaseRadioAtOnce());
        row.after();
        EXPECT_EQ(Writes, (std::vector<PortWrite>{{static_cast<uint16_t>(LptBase), 0}}));
    }
}

TEST_F(RadioRelease, WritesNothingOnceTheLibraryIsGoing) {
    DisarmRadioRelease();
    EXPECT_FALSE(ReleaseRadioAtOnce());
    EXPECT_TRUE(Writes.empty());
}

// An end, as the station meets it: what the port library is told before its load (its files),
// then what ends the program with the radio keyed.
struct EndRow {
    const char* name;
    std::vector<std::pair<const char*, const char*>> libraryFiles;
    std::function<void()> end;
    int signal;         // that ends the program
    const char* said;   // in the server log, after the signal's name
};

// Bounds of a loaded machine: the release waits at most 100 ms for a write under way, a second
// end about 2 s for the first release.
constexpr int EndBoundMs = 15000;

const char* const Released = ": the program ends at once; the radio is released";

// A file of the current folder, where the child's port library reads its instructions.
void WriteHere(const char* name, const char* text) { std::ofstream(name) << text; }

// A second thread faults while the first one's release is still writing (each write of the port
// library takes 500 ms from now on).
void CrashTwiceOnTwoThreads() {
    WriteHere("icentr_delay_ms", "500");
    std::atomic<bool> firstDown{false};
    std::thread first([&] {
        const platform::AbruptEndStack stack;
        firstDown = true;
        FaultNow();
    });
    std::thread second([&] {
        const platform::AbruptEndStack stack;
        while (!firstDown) std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        FaultNow();
    });
    first.join();
    second.join();
}

class RadioReleaseAtTheEnd : public RadioTest {
protected:
    void SetUp() override {
        RadioTest::SetUp();
        ResetRadioRelease();
        std::filesystem::copy_file(FAKE_ICENTR_PATH, folder.Path() / "icentr.dll");
    }
    void TearDown() override {
        ResetRadioRelease();
        RadioTest::TearDown();
    }

    // In a child: the handlers as the program installs them, the library loaded from the program
    // folder, the radio keyed, then the row's end.
    ChildEnd EndStation(const EndRow& row) {
        for (const auto& [name, text] : row.libraryFiles) folder.Write(name, text);
        return EndInChild(
            [&] {
                if (::chdir(folder.Path().c_str()) != 0) ::_exit(90);
                ProgramDir = folder.Dir();
                LptBase = 888;
                platform::InstallAbruptEndHandlers(StationLastWord);
                platform::PrepareLineAtOnce(SrvLogFileName);
                LoadPortLibrary();
                WriteDataPort(1);
                row.end();
            },
            EndBoundMs);
    }

    std::vector<std::string> PortWrites() {
        std::vector<std::string> writes;
        std::istringstream in(folder.Read("icentr_calls.log"));
        for (std::string line; std::getline(in, line);)
            if (line.rfind("Out32", 0) == 0) writes.push_back(line);
        return writes;
    }
};

TEST_F(RadioReleaseAtTheEnd, EveryEndClearsThePortLastAndSaysSo) {
    const EndRow rows[] = {
        {"a stack overflow on the GUI thread", {}, [] { OverflowTheStack(0); }, SIGSEGV, Released},
        {"a stack overflow on a worker thread", {},
         [] {
             std::thread([] {
                 const platform::AbruptEndStack stack;
                 OverflowTheStack(0);
             }).join();
         },
         SIGSEGV, Released},
        {"a second crash on another thread during the release", {}, CrashTwiceOnTwoThreads, SIGSEGV, Released},
        {"an abort inside Out32, the library's lock held", {},
         [] {
             WriteHere("icentr_abort", "Out32");
             WriteDataPort(1);
         },
         SIGABRT, Released},
        {"SIGABRT arriving inside LastRefusal at the load", {{"icentr_abort", "LastRefusal raise"}}, [] {},
         SIGABRT, Released},
        {"SIGABRT with the port refused", {{"icentr_refuse", "port 888 refused: no such device"}},
         [] { std::raise(SIGABRT); }, SIGABRT,
         ": the program ends at once; the radio is not released, its port was refused"},
    };
    for (const EndRow& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.signal == SIGSEGV && SanitizerTakesFaults) continue;
        Fresh();
        for (const char* file : {"icentr_calls.log", "icentr_timed.log", "icentr_claims.log", "icentr_abort",
                                 "icentr_refuse", "icentr_delay_ms"})
            std::filesystem::remove(folder.Path() / file);
        folder.Write("srv.log", "");
        const ChildEnd end = EndStation(row);
        if (!end.inTime) {
            ADD_FAILURE() << "the station hung at its end; server log:\n" << ServerLog();
            continue;
        }
        EXPECT_EQ(end.signal, row.signal) << "exit code " << end.code;
        const std::vector<std::string> writes = PortWrites();
        EXPECT_EQ(writes.empty() ? "" : writes.back(), "Out32 888 0") << "the radio was left keyed";
        const std::string said = (row.signal == SIGSEGV ? "SIGSEGV" : "SIGABRT") + std::string(row.said);
        EXPECT_NE(ServerLog().find(": " + said + "\r\n"), std::string::npos) << ServerLog();
    }
}

}  // namespace
}  // namespace radio_test
