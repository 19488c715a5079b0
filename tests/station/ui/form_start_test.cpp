// The window's creation: log files, old logs, the password table, the port library, BeginWork.
#include <QLabel>
#include <QAction>
#include <QPushButton>

#include <chrono>
#include <filesystem>
#include <set>

#include "platform/net/tcp_server.h"
#include "tests/station/ui/station_window.h"

namespace {

namespace fs = std::filesystem;

// Collects the names of the entries directly inside path, one level deep, into a sorted set.
// Comparisons then ignore the order of the listing.
std::set<std::string> FolderEntries(const fs::path& path) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(path)) names.insert(entry.path().filename().string());
    return names;
}

// Sets the modification time to days times 24 hours before now. The log cleanup judges age from
// this.
void MakeOld(const fs::path& path, int days) {
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(24 * days));
}

// The fixed clock's two-digit year, month, day, hour and minute form each log name, so seconds
// never change it. ITS names the server log and ITC the client log. Both logs begin their lines
// with the full date and time, seconds included.
TEST_F(StationWindow, CreateMakesTheLogFolderWithTwoLogsNamedByTheMinute) {
    FixedLocalClock clock({2024, 3, 5, 9, 7, 3, 0});
    Start();
    ASSERT_TRUE(fs::is_directory(folder.Path() / "LOG"));
    EXPECT_EQ(FolderEntries(folder.Path() / "LOG"),
              (std::set<std::string>{"ITCLOG2403050907.log", "ITSLOG2403050907.log"}));
    EXPECT_EQ(platform::NativePath(SrvLogFileName), "LOG/ITSLOG2403050907.log");
    EXPECT_EQ(platform::NativePath(CliLogFileName), "LOG/ITCLOG2403050907.log");
    EXPECT_TRUE(Has(ServerLog(), "05.03.2024 09:07:03: Opening SERVER\r\n"));
    EXPECT_TRUE(Has(ClientLog(), "05.03.2024 09:07:03: WSA Startup OK\r\n"));
}

// Names stop at the minute, so a second start within that minute must reopen the same two files
// and append to them.
TEST_F(StationWindow, SecondStartInTheSameMinuteAddsToTheLogsOfTheFirstAfterItsStartLine) {
    FixedLocalClock clock({2024, 3, 5, 9, 7, 3, 0});
    Start();
    SrvLog("line of the first start");
    CliLog("line of the first start");
    const std::string firstServer = ServerLog();
    const std::string firstClient = ClientLog();
    ASSERT_TRUE(Has(firstServer, "line of the first start"));
    // The first start's port library is released before the second window runs FormCreate. The
    // other tests do the same before each further start.
    ReleasePortLibrary();
    {
        // The second window lives only in this block. Form1 points at it during FormCreate and is
        // set back to the fixture's form before the block ends, so the global does not outlive the
        // object.
        TForm1 second;
        Form1 = &second;
        second.FormCreate();
        Form1 = form.get();
    }
    // Still two files: the second start reused the first start's names.
    EXPECT_EQ(FolderEntries(folder.Path() / "LOG").size(), 2u);
    const std::string startLine = "05.03.2024 09:07:03: ======== Start of the station ========\r\n";
    // For both logs, the first start's text must stay a byte-for-byte prefix that itself opens
    // with the start line. The second start's start line must follow that prefix directly.
    for (const auto& [log, first] : {std::pair{ServerLog(), firstServer}, std::pair{ClientLog(), firstClient}}) {
        EXPECT_EQ(log.rfind(startLine, 0), 0u) << "the first start's part does not begin with its line";
        ASSERT_EQ(log.substr(0, first.size()), first) << "the first start's lines were changed";
        EXPECT_EQ(log.substr(first.size(), startLine.size()), startLine) << log;
    }
    // Only the part after the first start's text is searched, so this finds the second start's own
    // line.
    EXPECT_TRUE(Has(ServerLog().substr(firstServer.size()), "Opening SERVER"));
}

TEST_F(StationWindow, CreateDeletesOnlyFilesOlderThanThirtyDaysAndCountsOldFolders) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, int>> files;  // name, age in days
        std::vector<std::pair<std::string, int>> folders;
        std::set<std::string> kept;
        const char* memoLine;
    };
    // A 31-day file goes and a 29-day one stays, so the cutoff lies between them. A 40-day folder
    // is counted along with the 45-day file, giving 2, yet it is kept. A 1-day file gives 0.
    const Case cases[] = {
        {"31 days goes, 29 days stays", {{"ITSLOG2001010000.log", 31}, {"ITCLOG2001010000.log", 29}}, {},
         {"ITCLOG2001010000.log"}, "LOG files Deleted: 1 / with errors: 0"},
        {"an old folder is counted and kept", {{"a.txt", 45}}, {{"old folder", 40}, {"new folder", 2}},
         {"old folder", "new folder"}, "LOG files Deleted: 2 / with errors: 0"},
        {"nothing old", {{"b.txt", 1}}, {}, {"b.txt"}, "LOG files Deleted: 0 / with errors: 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path log = folder.Path() / "LOG";
        // The LOG folder is rebuilt for each case so that earlier logs, including the previous
        // start's two, are not counted.
        fs::remove_all(log);
        fs::create_directory(log);
        for (const auto& [name, days] : c.files) {
            folder.Write("LOG/" + name, "old lines\r\n");
            MakeOld(log / name, days);
        }
        for (const auto& [name, days] : c.folders) {
            fs::create_directory(log / name);
            MakeOld(log / name, days);
        }
        // The memo is seeded with one line before Start, and the deletion report is expected as
        // its second line. Only the report's tail is compared, because other text comes before it
        // on that line.
        form->Memo1->setPlainText(QStringLiteral("LOG:"));
        Start();
        std::set<std::string> entries = FolderEntries(log);
        // The two logs this start just created are removed from the set, leaving only the prepared
        // entries.
        entries.erase(fs::path(SrvLogFileName).filename().string());
        entries.erase(fs::path(CliLogFileName).filename().string());
        EXPECT_EQ(entries, c.kept);
        const auto lines = MemoLines(*form);
        ASSERT_GE(lines.size(), 2u);
        EXPECT_TRUE(lines[1].size() > std::string(c.memoLine).size() &&
                    lines[1].substr(lines[1].size() - std::string(c.memoLine).size()) == c.memoLine)
            << lines[1];
        ReleasePortLibrary();
    }
}

// Slot 0 is empty. Each slot from 1 to 299 has a three-digit, zero-padded nick, and a password
// made of a fixed 12-character prefix followed by that nick, 15 characters in all; for example,
// slot 7 has nick "007".
TEST_F(StationWindow, PasswordTableSlotsHoldTheirPlaceholderPasswords) {
    Start();
    EXPECT_TRUE(stABONS[0].Nic.empty());
    EXPECT_TRUE(stABONS[0].Password.empty());
    for (int slot = 1; slot <= 299; ++slot) {
        // Four bytes hold three digits plus the terminator, and 299 never needs more.
        char nick[4];
        std::snprintf(nick, sizeof nick, "%03d", slot);
        ASSERT_EQ(stABONS[slot].Nic, nick) << slot;
        ASSERT_EQ(stABONS[slot].Password, std::string("581736204915") + nick) << slot;
        ASSERT_EQ(stABONS[slot].Password.size(), 15u);
    }
}

// Another program holds the station's own TCP port. A server starts nothing more; a client that
// also stays server starts as a client alone. Either way the failure is shown and logged, the
// menu is given back and the status bar tells what runs.
TEST_F(StationWindow, OwnPortTakenIsReportedAndOnlyAServerStopsItsStart) {
    struct Case {
        uint8_t serverMode;
        uint8_t workRunning;
        std::string modeText;
    };
    const std::vector<Case> cases = {
        {1, 0, "SERVER_MODE: Local : 0"},
        {0, 1, "CLIENT_MODE: "},
    };
    // A separate server is listening on the station's TCP port before any start, so the station's
    // own listen fails with "address already in use".
    platform::net::TcpServer holder;
    holder.SetPort(ports.tcp);
    holder.Open();
    const std::string failure =
        "Cannot listen on port " + std::to_string(ports.tcp) + ": Address already in use";
    // In the server case, WorkRunning stays 0 and the status reads SERVER_MODE. In the client case
    // with StayServerOn, the station goes on as a client alone with WorkRunning 1.
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.serverMode));
        boxes.Clear();
        SaveFirstStartOptions([&c] {
            ServerMode = c.serverMode;
            StayServerOn = 1;
        });
        Start();
        // Exactly one box is expected, with the same failure text that goes into the server log.
        EXPECT_EQ(boxes.Texts(), std::vector<std::string>{failure});
        EXPECT_TRUE(Has(ServerLog(), ": " + failure + "\r\n")) << ServerLog();
        EXPECT_FALSE(form->Link->ServerSocket1->Active());
        EXPECT_EQ(WorkRunning, c.workRunning);
        for (QAction* item : {form->N1, form->N2, form->N8, form->N21})
            EXPECT_TRUE(item->isEnabled()) << item->text().toStdString();
        // rfind with position 0 returns 0 only when the text starts with modeText, so this is a
        // prefix check.
        EXPECT_EQ(form->StatusPanels[0]->text().toStdString().rfind(c.modeText, 0), 0u)
            << form->StatusPanels[0]->text().toStdString();
        EXPECT_EQ(form->StatusPanels[1]->text().toStdString(), "DisConnected");
        // Only the client case left work running. It is finished so the next case and teardown
        // start from a stopped station.
        if (WorkRunning) FinishWork();
    }
}

// No icentr.dll is put in the folder, so loading fails. The start must still complete with no box,
// with the menu enabled, and with both function pointers null.
TEST_F(StationWindow, WithoutThePortLibraryTheStationStartsAndLogsTheLoadError) {
    Start();
    EXPECT_TRUE(Has(ServerLog(), ": Lib icentr.dll load ERROR!!!\r\n"));
    EXPECT_EQ(IcentrLibHandle, nullptr);
    EXPECT_EQ(pInp32Func, nullptr);
    EXPECT_EQ(pOut32Func, nullptr);
    EXPECT_EQ(WorkRunning, 1);
    EXPECT_EQ(PlayAllowed, 1);
    // front() is streamed only on failure, when the list is non-empty.
    EXPECT_TRUE(boxes.Boxes().empty()) << boxes.Boxes().front().text;
    for (QAction* item : {form->N1, form->N2, form->N8, form->N21, form->ViewManual})
        EXPECT_TRUE(item->isEnabled()) << item->text().toStdString();
    // Before the first link of the run the status tick keeps every control that acts on the peer off.
    for (QWidget* w : std::initializer_list<QWidget*>{form->PTTBtn, form->Button4, form->Button5, form->MicBtn,
                                                      form->F1Btn, form->F2Btn, form->F3Btn})
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    EXPECT_EQ(form->StatusPanels[1]->text().toStdString(), "DisConnected");
}

TEST_F(StationWindow, PortLibraryInTheProgramFolderClearsTheDataPortOnce) {
    // The first pass installs the fake library, and the second finds it already in the folder. The
    // call log is removed first so only this start's calls are read. Exactly one Out32 writing 0
    // to the configured base must appear, 888 and then 956.
    for (int port : {888, 956}) {
        SCOPED_TRACE(port);
        fs::remove(folder.Path() / "icentr_calls.log");
        if (!fs::exists(folder.Path() / "icentr.dll")) UseFakePortLibrary();
        SaveFirstStartOptions([port] { LptBase = port; });
        Start();
        EXPECT_EQ(PortCalls(), std::vector<std::string>{"Out32 " + std::to_string(port) + " 0"});
        EXPECT_NE(pInp32Func, nullptr);
        EXPECT_NE(pOut32Func, nullptr);
        EXPECT_FALSE(Has(ServerLog(), "load ERROR"));
        // A normal load must write no line that starts with the library's name, which is the form
        // a refusal takes.
        EXPECT_FALSE(Has(ServerLog(), "icentr.dll:")) << "a refusal without one";
        ReleasePortLibrary();
    }
}

TEST_F(StationWindow, PortTheLibraryRefusesIsReportedInTheServerLog) {
    UseFakePortLibrary();
    // This file makes the fake library refuse the port with this text. The station logs it after
    // "icentr.dll: " and keeps the library and Out32 pointer.
    folder.Write("icentr_refuse", "port 888 (/dev/parport0) refused: busy\n");
    Start();
    EXPECT_EQ(PortClaims(), std::vector<std::string>{"Refused"});
    EXPECT_TRUE(Has(ServerLog(), ": icentr.dll: port 888 (/dev/parport0) refused: busy\r\n")) << ServerLog();
    EXPECT_NE(pOut32Func, nullptr) << "a refused port leaves the library loaded";
    EXPECT_EQ(WorkRunning, 1);
}

TEST_F(StationWindow, RealPortLibraryWithoutItsDeviceLogsWhyAndTheStartGoesOn) {
    // Skipped where the device exists, since the real library could then open it. Two starts show
    // the refusal is logged on each start, not only on the first load.
    if (fs::exists("/dev/parport0")) GTEST_SKIP() << "/dev/parport0 exists on this machine";
    fs::copy_file(REAL_ICENTR_PATH, folder.Path() / "icentr.dll");
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        Start();
        EXPECT_TRUE(Has(ServerLog(), ": icentr.dll: port 888 (/dev/parport0) refused: cannot open the device"))
            << ServerLog();
        EXPECT_EQ(WorkRunning, 1);
        ReleasePortLibrary();
    }
}

TEST_F(StationWindow, FaultInTheFirstOut32IsLoggedAndTheStartGoesOn) {
    UseFakePortLibrary();
    // This file makes the first Out32 fault. The call is still recorded, the fault is logged, and
    // the later client setup still runs.
    folder.Write("icentr_throw", "");
    Start();
    EXPECT_EQ(PortCalls(), std::vector<std::string>{"Out32 888 0"});
    const std::string log = ServerLog();
    EXPECT_TRUE(Has(log, ": pOut32Func ERROR\r\n"));
    EXPECT_TRUE(Has(ClientLog(), ": WSA Startup OK\r\n")) << "the start stopped at the fault";
    EXPECT_EQ(WorkRunning, 1);
    EXPECT_EQ(PlayAllowed, 1);
}

}  // namespace
