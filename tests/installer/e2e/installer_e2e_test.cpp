// The built distribution installed as a user's machine would: the installer's window driven in its
// own process, in a temporary HOME with its own XDG folders, and the installed station started.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/text_file.h"
#include "tests/common/temp_folder.h"
#include "tests/e2e/station_folder.h"
#include "tests/e2e/station_process.h"
#include "tests/installer/installer_test_support.h"

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> Lines(const std::string& text) { return SplitTextLines(text); }

// Text n of one of the installer's language files as shipped.
std::string Text(int n, int language = 1) {
    const auto lines = Lines(ReadAll(fs::path(DISTRIBUTION_DIR) / (language == 2 ? "KQI_ru.txt" : "KQI_en.txt")));
    return lines.at(static_cast<size_t>(n) - 1);
}

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

struct Box {
    std::string caption, text;
};

class InstallerRun : public ::testing::Test {
protected:
    InstallerRun() {
        for (const fs::path& dir : {home, allUsers, results}) fs::create_directories(dir);
    }

    // Runs the installer's window with the scripted answers; unprivileged as the user "nobody",
    // from copies that user can read: the build may lie in a folder only its owner can enter.
    int Run(const std::string& answers, bool unprivileged = false, int language = 1) {
        fs::path driver = INSTALLER_DRIVER, distribution = DISTRIBUTION_DIR;
        if (unprivileged) {
            const fs::path copies = root.Path() / "copies";
            if (!fs::exists(copies)) {
                fs::create_directory(copies);
                fs::copy_file(driver, copies / "installer_driver");
                fs::copy(distribution, copies / "distribution", fs::copy_options::recursive);
                fs::permissions(root.Path(), fs::perms(0755), fs::perm_options::add);
                OpenToAll(copies);
            }
            driver = copies / "installer_driver";
            distribution = copies / "distribution";
        }
        // The folder stays, with its owner: only the results of an earlier run go.
        for (const char* name : {"boxes.txt", "memo.txt", "progress.txt", "exit.txt"}) fs::remove(results / name);
        std::string command = "env -i PATH=/usr/bin:/bin QT_QPA_PLATFORM=offscreen HOME=" + Quoted(home.string()) +
                              " XDG_CONFIG_HOME=" + Quoted((home / ".config").string()) +
                              " XDG_DATA_HOME=" + Quoted(userData.string()) +
                              " XDG_DATA_DIRS=" + Quoted(allUsers.string()) + " XDG_RUNTIME_DIR=" +
                              Quoted(results.string()) + " timeout 120 ";
        if (unprivileged) command += "setpriv --reuid=65534 --regid=65534 --clear-groups ";
        command += Quoted(driver.string()) + " " + Quoted(distribution.string()) + " " + std::to_string(language) + " " +
                   Quoted(answers.empty() ? "-" : answers) + " " + Quoted(results.string()) + " > " +
                   Quoted((root.Path() / "driver-output.txt").string()) + " 2>&1";
        return std::system(command.c_str());
    }

    std::vector<Box> Boxes() const {
        std::vector<Box> boxes;
        for (const std::string& line : Lines(ReadAll(results / "boxes.txt"))) {
            const size_t tab = line.find('\t');
            boxes.push_back({line.substr(0, tab), line.substr(tab + 1)});
        }
        return boxes;
    }
    std::vector<std::string> Memo() const { return Lines(ReadAll(results / "memo.txt")); }
    std::string Progress() const { return ReadAll(results / "progress.txt"); }
    std::string ExitState() const { return ReadAll(results / "exit.txt"); }
    std::string LogFile() const { return ReadAll(home / "Desktop" / "KQInstall.log"); }
    std::string Output() const { return ReadAll(root.Path() / "driver-output.txt"); }

    // Everyone may read the folder and what is in it, enter its folders and run its programs.
    static void OpenToAll(const fs::path& folder) {
        fs::permissions(folder, fs::perms(0755), fs::perm_options::add);
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
            const bool runnable = entry.is_directory() ||
                                  (fs::status(entry.path()).permissions() & fs::perms::owner_exec) != fs::perms::none;
            fs::permissions(entry.path(), fs::perms(runnable ? 0755 : 0644), fs::perm_options::add);
        }
    }
    static unsigned Mode(const fs::path& path) {
        struct stat st {};
        ::stat(path.c_str(), &st);
        return st.st_mode & 07777;
    }
    static bool Validates(const fs::path& file) {
        return std::system(("desktop-file-validate " + Quoted(file.string()) + " > /dev/null 2>&1").c_str()) == 0;
    }

    TempFolder root;
    fs::path home = root.Path() / "home";
    fs::path userData = home / ".local" / "share";
    fs::path allUsers = root.Path() / "all";
    fs::path results = root.Path() / "results";
    fs::path installDir = userData / "KQDEMO";  // installed for the user who runs it, never for all
    StationProcess station;  // after the folder: a station left running is ended before it is removed
};

// The archive's files, each with the build's file it came from.
std::vector<std::pair<std::string, fs::path>> ArchivedFiles() {
    return {{"Ulmero099.exe", STATION_BINARY},
            {"icentr.dll", ICENTR_BINARY},
            {"KQ_en.txt", fs::path(STATION_LANG_DIR) / "KQ_en.txt"},
            {"KQ_ru.txt", fs::path(STATION_LANG_DIR) / "KQ_ru.txt"},
            {"KQ_lo.txt", fs::path(STATION_LANG_DIR) / "KQ_lo.txt"},
            {"rel_top2.ico", fs::path(ARTWORK_DIR) / "rel_top2.ico"},
            {"rel_top3.ico", fs::path(ARTWORK_DIR) / "rel_top3.ico"}};
}

TEST_F(InstallerRun, EnglishInstallationThenTheStationStartsThenASecondRunRemovesIt) {
    ASSERT_EQ(Run("o"), 0) << Output();

    // Every archived file, with its mode; the manual as the distribution has it.
    for (const auto& [name, source] : ArchivedFiles()) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(fs::is_regular_file(installDir / name));
        EXPECT_EQ(ReadAll(installDir / name), ReadAll(source));
        EXPECT_EQ(Mode(installDir / name), name == "Ulmero099.exe" ? 0755u : 0644u);
    }
    EXPECT_EQ(TreeOf(installDir / "MANUAL"), TreeOf(fs::path(DISTRIBUTION_DIR) / "MANUAL"));
    EXPECT_FALSE(TreeOf(installDir / "MANUAL").empty());

    // Four desktop entries in the user's folders, and nothing in the shared data folder.
    EXPECT_EQ(TreeOf(allUsers), std::set<std::string>{});
    const fs::path desktop = home / "Desktop";
    const fs::path menu = userData / "applications" / "Olvix";
    for (const fs::path& entry : {desktop / "KQ1manual.desktop", desktop / "Ulmero1DEMO.desktop",
                                  menu / "KQ1manual.desktop", menu / "Ulmero1DEMO.desktop"}) {
        SCOPED_TRACE(entry.string());
        ASSERT_TRUE(fs::exists(entry));
        EXPECT_TRUE(Validates(entry));
    }
    EXPECT_EQ(Mode(desktop / "Ulmero1DEMO.desktop"), 0755u);
    EXPECT_EQ(Mode(menu / "Ulmero1DEMO.desktop"), 0644u);
    const std::string program = ReadAll(menu / "Ulmero1DEMO.desktop");
    EXPECT_NE(program.find("\nExec=" + (installDir / "Ulmero099.exe").string() + "\n"), std::string::npos) << program;
    EXPECT_NE(program.find("\nPath=" + installDir.string() + "\n"), std::string::npos) << program;
    EXPECT_NE(program.find("\nIcon=" + (installDir / "rel_top2.ico").string() + "\n"), std::string::npos) << program;
    const std::string manual = ReadAll(desktop / "KQ1manual.desktop");
    EXPECT_NE(manual.find("\nExec=xdg-open " + (installDir / "MANUAL" / "KQ1manual_en.html").string() + "\n"),
              std::string::npos) << manual;

    // The boxes and the log.
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 3u) << ReadAll(results / "boxes.txt");
    EXPECT_EQ(boxes[0].caption, Text(7));
    EXPECT_EQ(boxes[0].text, Text(8) + "||" + Text(9));
    EXPECT_EQ(boxes[1].caption, Text(27));
    EXPECT_EQ(boxes[1].text, Text(24) + Text(67) + installDir.string() + ".|| " + Text(26));
    EXPECT_EQ(boxes[2].text, Text(48) + " || " + Text(49) + " || " + Text(53) + (desktop / "KQInstall.log").string());
    EXPECT_EQ(Progress(), "100\n");
    EXPECT_EQ(ExitState(), "enabled\n");
    const std::string log = LogFile();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.rfind("START DIRECTORY = " + std::string(DISTRIBUTION_DIR) + "/\r\n", 0), 0u) << log;
    EXPECT_EQ(log.substr(log.size() - Text(52).size() - 2), Text(52) + "\r\n");
    EXPECT_NE(log.find(Text(36) + "0\r\n"), std::string::npos) << log;
    // The language files' marks are the same fixed Cyrillic texts in every language.
    for (const char* file : {"/KQ_en.txt", "/KQ_ru.txt"})
        EXPECT_NE(log.find(installDir.string() + file + " ... ОК \r\n"), std::string::npos) << log;
    EXPECT_EQ(Memo().back(), Text(53) + (desktop / "KQInstall.log").string());

    // The installed station starts from its folder and writes its logs there; its options file
    // gives it ports the system picked, as the machine is shared.
    LinkSettings settings;
    settings.UsePorts(FreeStationPorts());
    {
        std::ofstream options(installDir / "KQ1.o", std::ios::binary);
        options << OptionsFileBytes(settings);
    }
    ASSERT_TRUE(station.Start((installDir / "Ulmero099.exe").string(), installDir.string()));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool logged = false;
    while (!logged && std::chrono::steady_clock::now() < end && !station.WaitForEnd(0)) {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(installDir / "LOG", ec))
            logged = logged || (entry.path().filename().string().rfind("ITSLOG", 0) == 0 && fs::file_size(entry.path()) > 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(logged) << "the installed station wrote no log line";
    // How the station ends is its own tests' concern; here it only has to be gone before the removal.
    station.Send(StopSignal::Terminate);
    if (!station.WaitForEnd(15000)) station.Kill();

    // A second run finds the installation, removes it and is then declined.
    ASSERT_EQ(Run("oc"), 0) << Output();
    const auto second = Boxes();
    ASSERT_EQ(second.size(), 3u) << ReadAll(results / "boxes.txt");
    EXPECT_EQ(second[1].caption, Text(15));
    EXPECT_EQ(second[1].text, Text(12) + "|" + Text(14) + "|");
    EXPECT_EQ(second[2].text, Text(24) + Text(67) + installDir.string() + ".|| " + Text(26))
        << "nothing was left after the removal";
    EXPECT_FALSE(fs::exists(installDir));
    EXPECT_EQ(TreeOf(allUsers), std::set<std::string>{});
    EXPECT_FALSE(fs::exists(userData / "desktop-directories/Olvix.directory"));
    EXPECT_FALSE(fs::exists(home / ".config/menus/applications-merged/Olvix.menu"));
    EXPECT_FALSE(fs::exists(desktop / "KQ1manual.desktop"));
    EXPECT_FALSE(fs::exists(desktop / "Ulmero1DEMO.desktop"));
    EXPECT_FALSE(fs::exists(menu));
    const auto memo = Memo();
    const std::vector<std::string> expected = {"START DIRECTORY = " + std::string(DISTRIBUTION_DIR) + "/",
                                               Text(64), Text(10), Text(11), Text(20), Text(54), Text(56), Text(21),
                                               Text(52), Text(53) + (desktop / "KQInstall.log").string()};
    EXPECT_EQ(memo, expected);
    EXPECT_EQ(Progress(), "100\n");

    // The installation's log is kept, the removal's lines after it.
    const std::string both = LogFile();
    EXPECT_EQ(both.rfind(log, 0), 0u) << both;
    EXPECT_NE(both.find("\r\n" + Text(54) + "\r\n", log.size()), std::string::npos) << both;
    // The standard folders the installation made in the empty home are gone with it.
    for (const fs::path& made : {userData, home / ".local", home / ".config"})
        EXPECT_FALSE(fs::exists(made)) << made << " stays";
}

TEST_F(InstallerRun, DeclinedInstallationLeavesOnlyTheLog) {
    ASSERT_EQ(Run("c"), 0) << Output();
    EXPECT_EQ(TreeOf(allUsers), std::set<std::string>{});
    EXPECT_FALSE(fs::exists(userData / "applications"));
    EXPECT_EQ(TreeOf(home / "Desktop"), std::set<std::string>{"KQInstall.log"});
    const std::string expected = "START DIRECTORY = " + std::string(DISTRIBUTION_DIR) + "/\r\n" + Text(64) + "\r\n" +
                                 Text(10) + "\r\n" + Text(11) + "\r\n" + Text(52) + "\r\n";
    EXPECT_EQ(LogFile(), expected);
    EXPECT_EQ(Progress(), "100\n");
    EXPECT_EQ(ExitState(), "enabled\n");
}

TEST_F(InstallerRun, RussianInstallationPointsTheManualShortcutAtTheRussianPage) {
    ASSERT_EQ(Run("o", false, 2), 0) << Output();
    const std::string manual = ReadAll(home / "Desktop" / "KQ1manual.desktop");
    EXPECT_NE(manual.find("\nExec=xdg-open " + (installDir / "MANUAL" / "KQ1manual.html").string() + "\n"),
              std::string::npos) << manual;
    EXPECT_EQ(Boxes().back().text, Text(48, 2) + " || " + Text(49, 2) + " || " + Text(53, 2) +
                                       (home / "Desktop" / "KQInstall.log").string());
    const std::string log = LogFile();
    for (const char* file : {"/KQ_en.txt", "/KQ_ru.txt"})
        EXPECT_NE(log.find(installDir.string() + file + " ... ОК \r\n"), std::string::npos) << log;
}

TEST_F(InstallerRun, NoWritableDataFolderForAnUnprivilegedUserEndsInTheFailureBox) {
    // The shared folder and the user's data folder belong to another user; the home is the user's.
    fs::create_directories(userData);
    const bool asRoot = std::system("test \"$(id -u)\" = 0") == 0;
    if (asRoot) {
        const std::string mine = Quoted(home.string()) + " " + Quoted((home / ".local").string()) + " " +
                                 Quoted(results.string());
        ASSERT_EQ(std::system(("chown 65534:65534 " + mine).c_str()), 0);
    } else {
        fs::permissions(allUsers, fs::perms::owner_read | fs::perms::owner_exec);
        fs::permissions(userData, fs::perms::owner_read | fs::perms::owner_exec);
    }
    ASSERT_EQ(Run("o", asRoot), 0) << Output();
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 2u) << ReadAll(results / "boxes.txt");
    EXPECT_EQ(boxes[1].caption, Text(34));
    EXPECT_EQ(boxes[1].text, Text(33) + " || " + Text(53) + (home / "Desktop" / "KQInstall.log").string());
    // Nothing half-installed: no install folder, no shortcuts, only the log on the desktop.
    EXPECT_EQ(TreeOf(allUsers), std::set<std::string>{});
    EXPECT_EQ(TreeOf(userData), std::set<std::string>{});
    EXPECT_EQ(TreeOf(home / "Desktop"), std::set<std::string>{"KQInstall.log"});
    EXPECT_EQ(LogFile().substr(LogFile().size() - Text(52).size() - 2), Text(52) + "\r\n");
    EXPECT_EQ(ExitState(), "enabled\n");
}

}  // namespace
