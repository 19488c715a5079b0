// The whole installation behind GO, in-process, in a temporary HOME with its own XDG folders: what
// lands on disk (and what does not land outside), what the boxes and the log say, and what EXIT
// takes back. Texts are read by number from the installer's shipped language files.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <QPlainTextEdit>
#include <QPushButton>
#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QRadioButton>
#include <QMessageBox>
#include <QTimer>
#include <QXmlStreamReader>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/text_file.h"
#include "installer/install_form.h"
#include "installer/installer_globals.h"
#include "installer/laid_down.h"
#include "installer/removal.h"
#include "installer/shortcuts.h"
#include "platform/files.h"
#include "platform/message_box.h"
#include "tests/common/temp_folder.h"
#include "tests/installer/drive_form.h"
#include "tests/installer/installer_test_support.h"

namespace {

namespace fs = std::filesystem;

// Reads a whole file as bytes. A file that cannot be opened yields an empty string, which the log
// checks rely on.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Text n of the shipped language file of the language.
std::string Text(int n, int language = 1) {
    // Text n is line n of the shipped file, counting from 1, hence at(n - 1). Language 2 picks the
    // Russian file and any other value the English one; a number past the last line throws.
    const auto lines =
        SplitTextLines(ReadAll(fs::path(INSTALLER_SOURCE_DIR) / "lang" / (language == 2 ? "KQI_ru.txt" : "KQI_en.txt")));
    return lines.at(static_cast<size_t>(n) - 1);
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The archive's files as a station distribution brings them.
std::string GoodEntries() {
    return Entry("Ulmero099.exe", "#!/bin/sh\n") + Entry("icentr.dll", "lib") + Entry("KQ_en.txt", "en") +
           Entry("KQ_ru.txt", "ru") + Entry("rel_top2.ico", "i2") + Entry("rel_top3.ico", "i3");
}

// The shell's exit status decides the result, so any failure, including one for lack of
// privileges, gives false with its message dropped. The callers then skip or fall back.
bool Mount(const fs::path& where, const std::string& options) {
    return std::system(("mount -t tmpfs -o " + options + " tmpfs '" + where.string() + "' 2>/dev/null").c_str()) == 0;
}

class InstallProcedure : public ::testing::Test {
protected:
    // Builds a distribution folder from the shipped language and licence files, a small manual
    // with two picture folders and the archive. HOME, the config folder and the all-users data
    // folders are pointed into the temporary root. XDG_DATA_HOME is unset, so the per-user data
    // folder becomes HOME/.local/share, which is what `data` assumes.
    InstallProcedure() : previousFolder(fs::current_path()) {
        fs::create_directories(dist / "DIST");
        fs::create_directories(dist / "MANUAL/KQ1manual.files");
        fs::create_directories(dist / "MANUAL/KQ1manual_en.files");
        fs::create_directories(home);
        fs::create_directories(outside);
        fs::create_directories(allUsers);
        for (const char* name : {"KQI_en.txt", "KQI_ru.txt", "KQI_lo.txt"})
            fs::copy_file(fs::path(INSTALLER_SOURCE_DIR) / "lang" / name, dist / name);
        for (const char* name : {"KQdemolic_en.txt", "KQdemolic_ru.txt"})
            fs::copy_file(fs::path(INSTALLER_SOURCE_DIR) / "licence" / name, dist / name);
        Put(dist / "MANUAL/KQ1manual.html", "<p>ru</p>");
        Put(dist / "MANUAL/KQ1manual_en.html", "<p>en</p>");
        Put(dist / "MANUAL/KQ1manual.files/a.png", "png");
        Put(dist / "MANUAL/KQ1manual_en.files/b.png", "png");
        Archive(GoodEntries());
        // env keeps each variable's first earlier value, so the destructor restores the
        // environment as it was before the fixture.
        env("HOME", home.string());
        env("XDG_CONFIG_HOME", (home / ".config").string());
        env("XDG_DATA_HOME", std::nullopt);
        env("XDG_DATA_DIRS", allUsers.string());
        platform::SetProgramFolderForTests(dist.string() + "/");
        fs::current_path(dist);
        InitInstallerGlobals();
    }
    // The limit is lifted first so the teardown's own writes are not capped. Form1 is cleared
    // before the form is deleted. The mounts are unmounted before `root`, the member declared
    // first and so destroyed last, removes the temporary tree.
    ~InstallProcedure() override {
        LiftLimit();
        Form1 = nullptr;
        form.reset();
        platform::SetProgramFolderForTests("");
        platform::SetMessageBoxButtonTexts("", "");
        std::error_code ec;
        // The error_code overload keeps a vanished earlier folder from throwing inside a
        // destructor.
        fs::current_path(previousFolder, ec);
        for (const fs::path& mount : mounts) std::system(("umount '" + mount.string() + "'").c_str());
        for (const auto& [name, value] : savedEnv) {
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
    }

    // Only the first call for a name records the earlier value, or unset as nullopt; later calls
    // must not overwrite it with the fixture's own value.
    void env(const std::string& name, const std::optional<std::string>& value) {
        if (savedEnv.find(name) == savedEnv.end()) {
            const char* old = std::getenv(name.c_str());
            savedEnv[name] = old == nullptr ? std::nullopt : std::optional<std::string>(old);
        }
        if (value) ::setenv(name.c_str(), value->c_str(), 1);
        else ::unsetenv(name.c_str());
    }
    static void Put(const fs::path& path, const std::string& bytes) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    void Archive(const std::string& bytes) const { Put(dist / "DIST/KQdemo.ar", bytes); }
    // A folder that runs full: a small file system mounted there where one can be, else a limit on
    // the size of every file this process writes while Install runs, so that the test's own larger
    // files are written whole before it. Both give the installer a real failing write; the result
    // is the system's text for it.
    std::string SmallDisk(const fs::path& where, const std::string& size) {
        // When the tmpfs mount works, the write fails with ENOSPC. Otherwise smallFiles makes
        // Install apply the file-size limit, which fails with EFBIG. The system's text for the
        // chosen code is returned, because the boxes are expected to quote it.
        if (MountHere(where, "size=" + size)) return std::strerror(ENOSPC);
        smallFiles = true;
        return std::strerror(EFBIG);
    }
    void LimitFileSize() {
        // By default SIGXFSZ ends the process when a write passes the limit; ignoring it makes the
        // write fail with EFBIG instead.
        std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &previousLimit);
        rlimit limit = previousLimit;
        // Only the soft limit drops, to 64 KiB, and the hard limit stays, so LiftLimit can raise
        // it back to previousLimit.
        limit.rlim_cur = 64 * 1024;
        ::setrlimit(RLIMIT_FSIZE, &limit);
        limited = true;
    }
    void LiftLimit() {
        // The flag makes a second call a no-op, so the destructor may call it after Install
        // already has.
        if (limited) ::setrlimit(RLIMIT_FSIZE, &previousLimit);
        limited = false;
    }
    // A folder is recorded only when the mount succeeded, so the destructor unmounts only real
    // mounts.
    bool MountHere(const fs::path& where, const std::string& options) {
        fs::create_directories(where);
        if (!Mount(where, options)) return false;
        mounts.push_back(where);
        return true;
    }

    // GO with every question answered OK (or as scripted); the boxes and the memo afterwards.
    void Install(int language = 1, std::deque<int> answers = {}) {
        fs::current_path(dist);  // as the program starts: the language files are looked up there
        boxes.reset();           // the old script's end would take the new one's place
        boxes = std::make_unique<BoxScript>(std::move(answers));
        form = std::make_unique<TForm1>();
        Form1 = form.get();
        // The limit covers only AcceptAndInstall: the fixture's larger files were written before
        // it, and it is lifted right after.
        if (smallFiles) LimitFileSize();
        AcceptAndInstall(*form, language);
        LiftLimit();
    }
    void Exit() { form->BitBtn2->click(); }
    // Gives an empty string when no box was shown.
    std::string FinalBox() const { return boxes->boxes.empty() ? std::string() : boxes->boxes.back().text; }
    std::string Memo() const { return form->Mebtor1->toPlainText().toStdString(); }
    std::string LogFile() const { return ReadAll(home / "Desktop/KQInstall.log"); }
    // The final box's last line: where the log was saved.
    static std::string SavedAs(const fs::path& log) { return Text(53) + log.string(); }
    // Joins lines the way the installer's boxes do, with no separator before the first: {"a", "b"}
    // gives "a \n\r b".
    static std::string BoxOf(const std::vector<std::string>& lines) {
        std::string box;
        for (const std::string& line : lines) box += (box.empty() ? "" : " \n\r ") + line;
        return box;
    }
    // Each line of the report appears in the log and in the final box.
    void ExpectReported(const std::string& line) const {
        EXPECT_TRUE(Contains(FinalBox(), line)) << "box: " << FinalBox() << "\nwanted: " << line;
        EXPECT_TRUE(Contains(Memo(), line)) << "log: " << Memo() << "\nwanted: " << line;
    }
    // rfind at position 0 returns 0 only when the box starts with text 65, so the final box must
    // begin with it, must not contain text 48 anywhere, and the memo must hold text 65.
    void ExpectIncomplete() const {
        EXPECT_EQ(FinalBox().rfind(Text(65), 0), 0u) << FinalBox();
        EXPECT_FALSE(Contains(FinalBox(), Text(48))) << FinalBox();
        EXPECT_TRUE(Contains(Memo(), Text(65)));
    }

    TempFolder root;
    fs::path previousFolder;
    fs::path dist = root.Path() / "dist";
    fs::path home = root.Path() / "home";
    fs::path outside = root.Path() / "outside";
    fs::path allUsers = root.Path() / "all";
    // Valid only while XDG_DATA_HOME stays unset. Tests that point it elsewhere check their own
    // folder instead.
    fs::path data = home / ".local/share";
    fs::path installDir = data / "KQDEMO";
    fs::path desktop = home / "Desktop";
    fs::path menu = data / "applications/Olvix";
    fs::path directoryFile = data / "desktop-directories/Olvix.directory";
    fs::path mergeFile = home / ".config/menus/applications-merged/Olvix.menu";
    std::map<std::string, std::optional<std::string>> savedEnv;
    std::vector<fs::path> mounts;
    // Filled by getrlimit in LimitFileSize and given back by LiftLimit.
    rlimit previousLimit {};
    bool smallFiles = false;  // the small disk is the file-size limit
    bool limited = false;
    std::unique_ptr<BoxScript> boxes;
    std::unique_ptr<TForm1> form;
};

// Merges the validator's error output into `output` and returns true only on exit status 0. It is
// false as well when the pipe cannot be opened or the shell cannot run the tool.
bool Validates(const fs::path& file, std::string& output) {
    FILE* pipe = ::popen(("desktop-file-validate '" + file.string() + "' 2>&1").c_str(), "r");
    if (pipe == nullptr) return false;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
    return ::pclose(pipe) == 0;
}

// The Filename elements of a menu file, which must parse as XML.
std::set<std::string> MenuFilenames(const std::string& xml, std::string& directory) {
    // The set keeps every Filename text. `directory` gets the text of the last Directory element
    // read. A parse error fails the test through the EXPECT after the loop.
    QXmlStreamReader reader(QString::fromStdString(xml));
    std::set<std::string> names;
    while (!reader.atEnd()) {
        reader.readNext();
        if (!reader.isStartElement()) continue;
        if (reader.name() == QLatin1String("Filename")) names.insert(reader.readElementText().toStdString());
        else if (reader.name() == QLatin1String("Directory")) directory = reader.readElementText().toStdString();
    }
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    return names;
}

TEST_F(InstallProcedure, CompleteInstallationMakesTheOlvixSubmenuAndTheRemovalTakesItBack) {
    Install();
    // A complete run ends with exactly three lines: texts 48 and 49 and the place of the log on
    // the desktop.
    EXPECT_EQ(FinalBox(), BoxOf({Text(48), Text(49), SavedAs(desktop / "KQInstall.log")}));
    EXPECT_EQ(ReadAll(installDir / "Ulmero099.exe"), "#!/bin/sh\n");
    EXPECT_EQ(ReadAll(installDir / "MANUAL/KQ1manual_en.files/b.png"), "png");
    // The install question names the folder.
    ASSERT_GE(boxes->boxes.size(), 2u);
    EXPECT_EQ(boxes->boxes[1].text, Text(24) + Text(67) + installDir.string() + ".\n\r " + Text(26));
    // Nothing for all users, nothing outside the user's folders.
    EXPECT_EQ(TreeOf(allUsers), std::set<std::string>{});

    // The menu entries, the directory file and the merged menu that makes "Olvix" a submenu.
    std::set<std::string> ids;
    // Each file must exist and pass the validator. Only the two .desktop files add to the ids that
    // the merged menu must list.
    for (const fs::path& entry : {menu / "Ulmero1DEMO.desktop", menu / "KQ1manual.desktop", directoryFile}) {
        SCOPED_TRACE(entry.string());
        std::string output;
        ASSERT_TRUE(fs::exists(entry));
        EXPECT_TRUE(Validates(entry, output)) << output;
        // A desktop file id: the path below "applications" with "/" as "-".
        if (entry.extension() == ".desktop") {
            // For example, menu/KQ1manual.desktop gives "<submenu>/KQ1manual.desktop" below
            // applications, and that becomes "<submenu>-KQ1manual.desktop".
            std::string id = fs::relative(entry, data / "applications").string();
            for (char& c : id) c = c == '/' ? '-' : c;
            ids.insert(id);
        }
    }
    EXPECT_TRUE(Contains(ReadAll(directoryFile), "\nName=Olvix\n"));
    std::string directory;
    // The merge file must list exactly the two ids and must name the directory file by its file
    // name alone.
    EXPECT_EQ(MenuFilenames(ReadAll(mergeFile), directory), ids);
    EXPECT_EQ(directory, directoryFile.filename().string());

    // EXIT keeps a complete installation. The removal then takes the install folder, the menu
    // folder, the directory file and the merge file, and leaves only the log on the desktop.
    Exit();
    EXPECT_TRUE(fs::exists(installDir)) << "EXIT after a complete installation keeps it";
    RemoveInstallation();
    EXPECT_FALSE(fs::exists(installDir));
    EXPECT_FALSE(fs::exists(menu));
    EXPECT_FALSE(fs::exists(directoryFile));
    EXPECT_FALSE(fs::exists(mergeFile));
    EXPECT_EQ(TreeOf(desktop), std::set<std::string>{"KQInstall.log"});
}

struct LinkCase {
    const char* behaviour;
    std::string link;                   // below HOME; a link to the folder "outside" is planted there
    std::vector<std::string> reported;  // lines of the final box and the log
    std::vector<std::string> logged;    // further lines of the log
    bool stationKept;                   // the station is whole, so EXIT keeps it
};

// Files of the installer's names, someone else's, behind each planted link.
const char* const Planted[] = {"Ulmero1DEMO.desktop", "KQ1manual.desktop", "Ulmero099.exe", "KQ1manual.html",
                               "a.png", "Olvix.directory", "Olvix.menu"};

// Each case puts a link to `outside`, which holds files with the installer's names, in place of
// one folder the installer makes. The run must write nothing through the link and end incomplete,
// and neither EXIT nor the removal may delete behind the link.
TEST_F(InstallProcedure, LinksAtTheFoldersItMakesAreRefusedOnInstallAndNeverFollowedOnRemoval) {
    const std::string share = ".local/share/";
    const std::string menuFiles = " (" + (menu / "KQ1manual.desktop").string() + ", " +
                                  (menu / "Ulmero1DEMO.desktop").string() + ")";
    const LinkCase cases[] = {
        {"the install folder", share + "KQDEMO", {"-300" + Text(31), Text(66), Text(69)}, {Text(29)}, false},
        {"the manual's folder", share + "KQDEMO/MANUAL", {Text(66), Text(74)}, {Text(29)}, true},
        {"the Russian manual's pictures", share + "KQDEMO/MANUAL/KQ1manual.files", {Text(66), Text(74)}, {Text(30)},
         true},
        {"the English manual's pictures", share + "KQDEMO/MANUAL/KQ1manual_en.files", {Text(66), Text(74)},
         {Text(30)}, true},
        {"the Olvix menu folder", share + "applications/Olvix", {Text(36) + "2" + menuFiles, Text(74)}, {}, true},
    };
    for (const LinkCase& c : cases) {
        SCOPED_TRACE(c.behaviour);
        // Each case starts from an empty home and a fresh `outside`, with the globals set up again
        // before its Install.
        fs::remove_all(home);
        fs::remove_all(outside);
        fs::create_directories(outside);
        for (const char* name : Planted) Put(outside / name, "theirs");
        // Snapshot of `outside`, compared after the installation and again after the removal.
        const std::set<std::string> theirs = TreeOf(outside);
        fs::create_directories((home / c.link).parent_path());
        fs::create_directory_symlink(outside, home / c.link);
        InitInstallerGlobals();
        Install();
        EXPECT_EQ(TreeOf(outside), theirs) << "written through the link";
        EXPECT_EQ(TreeOf(allUsers), std::set<std::string>{});
        ExpectIncomplete();
        for (const std::string& line : c.reported) ExpectReported(line);
        for (const std::string& line : c.logged) EXPECT_TRUE(Contains(Memo(), line)) << Memo();
        EXPECT_TRUE(Contains(LogFile(), Text(65))) << "the saved log says it too";
        // The planted files behind the link must not make the memo contain text 15.
        EXPECT_FALSE(Contains(Memo(), Text(15))) << "files behind a link are no previous installation";

        // EXIT, then a later removal: neither looks behind the link.
        Exit();
        EXPECT_TRUE(fs::is_symlink(home / c.link)) << "EXIT removed a link it did not make";
        if (c.stationKept) {
            EXPECT_TRUE(fs::exists(installDir / "Ulmero099.exe")) << "EXIT keeps a whole station";
        }
        RemoveInstallation();
        EXPECT_EQ(TreeOf(outside), theirs) << "the removal followed the link";
        for (const char* name : Planted) EXPECT_EQ(ReadAll(outside / name), "theirs") << name;
        // Only a link outside the install folder is required to still stand after the removal.
        if (c.link.find("KQDEMO/") == std::string::npos) {
            EXPECT_TRUE(fs::is_symlink(home / c.link)) << "a link in the place of a folder of its own stays";
        }
        // The form goes at the end of each case, with the global cleared first, so the next
        // Install builds a new form.
        Form1 = nullptr;
        form.reset();
    }
}

// Here the linked folders are the user's standard ones. The installer follows the link for its own
// named files, and the removal takes only those, so theirs.txt and the link stay.
TEST_F(InstallProcedure, LinksAtTheUsersStandardFoldersAreFollowedForItsOwnNamedFilesOnly) {
    struct StandardCase {
        const char* link;        // below HOME
        const char* landed;      // what the installation adds behind it
        std::set<std::string> left = {"theirs.txt"};  // behind it after the removal
    };
    const StandardCase cases[] = {
        {".local/share/desktop-directories", "Olvix.directory"},
        {".config/menus/applications-merged", "Olvix.menu"},
        // A standard folder it had to make goes with its files once it is empty.
        {".config/menus", "applications-merged/Olvix.menu"},
        {".local/share/applications", "Olvix/Ulmero1DEMO.desktop"},
        {"Desktop", "Ulmero1DEMO.desktop"},
    };
    for (const StandardCase& c : cases) {
        SCOPED_TRACE(c.link);
        fs::remove_all(home);
        fs::remove_all(outside);
        fs::create_directories(outside);
        Put(outside / "theirs.txt", "theirs");
        fs::create_directories((home / c.link).parent_path());
        fs::create_directory_symlink(outside, home / c.link);
        InitInstallerGlobals();
        Install();
        // A success is shown by the final box starting with text 48.
        EXPECT_EQ(FinalBox().rfind(Text(48), 0), 0u) << FinalBox();
        EXPECT_TRUE(fs::exists(outside / c.landed));
        RemoveInstallation();
        std::set<std::string> left = TreeOf(outside);
        left.erase("KQInstall.log");  // the log stays on the desktop
        EXPECT_EQ(left, c.left) << "only the installer's own files go";
        EXPECT_EQ(ReadAll(outside / "theirs.txt"), "theirs");
        EXPECT_TRUE(fs::is_symlink(home / c.link));
        Form1 = nullptr;
        form.reset();
    }
}

TEST_F(InstallProcedure, ARemovalTakesTheEmptyStandardFoldersTheInstallationMadeAndNoOther) {
    struct FolderCase {
        const char* behaviour;
        std::function<void()> before;  // what the home holds before the installation
        std::set<std::string> left;    // the home's tree after the removal
    };
    // In the third case a file of another program is put into the applications folder after the
    // installation, so a folder the installation made is no longer empty at the removal and must
    // stay.
    const FolderCase cases[] = {
        {"a fresh home", [] {}, {"Desktop/", "Desktop/KQInstall.log"}},
        {"standard folders there before, empty or not",
         [&] {
             fs::create_directories(directoryFile.parent_path());
             fs::create_directories(mergeFile.parent_path());
             Put(mergeFile.parent_path() / "theirs.menu", "theirs");
         },
         {"Desktop/", "Desktop/KQInstall.log", ".local/", ".local/share/", ".local/share/desktop-directories/",
          ".config/", ".config/menus/", ".config/menus/applications-merged/",
          ".config/menus/applications-merged/theirs.menu"}},
        {"a folder it made that holds a file of another's by the removal",
         [] {}, {"Desktop/", "Desktop/KQInstall.log", ".local/", ".local/share/", ".local/share/applications/",
                 ".local/share/applications/other.desktop"}},
    };
    for (const FolderCase& c : cases) {
        SCOPED_TRACE(c.behaviour);
        fs::remove_all(home);
        fs::create_directories(home);
        c.before();
        InitInstallerGlobals();
        Install();
        ASSERT_EQ(FinalBox().rfind(Text(48), 0), 0u) << FinalBox();
        // Only the third case lists other.desktop, so only that case plants it.
        if (c.left.count(".local/share/applications/other.desktop") != 0)
            Put(data / "applications/other.desktop", "other");
        Form1 = nullptr;
        form.reset();
        // The removal as a later run makes it: from what the installation left on the disk.
        InitInstallerGlobals();
        // These calls set the globals and the install folder as a fresh start of the program
        // would, so the removal can rely only on what lies on the disk.
        ForgetLaidDown();
        ResolveSpecialFolders();
        InstallDir = PathOf(CommonAppDataDir, InstallFolderName);
        RemoveInstallation();
        EXPECT_EQ(TreeOf(home), c.left);
    }
}

TEST_F(InstallProcedure, ExitTakesBackOnlyWhatThisRunLaidDown) {
    // An install folder kept from before (its options and logs, no key files), a menu folder with
    // an entry of another program and the standard folders already there.
    fs::create_directories(installDir / "LOG");
    Put(installDir / "KQ1.o", "options");
    Put(installDir / "LOG/ITSLOG2401011200.log", "old log");
    fs::create_directories(menu);
    Put(menu / "other.desktop", "other");
    fs::create_directories(directoryFile.parent_path());
    fs::create_directories(desktop);
    // The last entry declares 100000 bytes but only "cut short" follows, so reading it fails while
    // the three entries before it are extracted. LengthBytes(13) is the length of the name
    // "Ulmero099.exe".
    Archive(Entry("icentr.dll", "lib") + Entry("KQ_en.txt", "en") + Entry("rel_top3.ico", "i3") +
            LengthBytes(13) + "Ulmero099.exe" + LengthBytes(100000) + "cut short");
    Install();
    ExpectReported(Text(69));
    EXPECT_TRUE(fs::exists(installDir / "MANUAL/KQ1manual.html"));
    EXPECT_TRUE(fs::exists(menu / "KQ1manual.desktop"));
    // After EXIT, the files of this run are gone, while the earlier options file and log stay. The
    // menu keeps the other program's entry, the folder that was there before stays empty, and the
    // merge folder this run made goes.
    Exit();
    EXPECT_EQ(TreeOf(installDir), (std::set<std::string>{"KQ1.o", "LOG/", "LOG/ITSLOG2401011200.log"}));
    EXPECT_EQ(ReadAll(installDir / "KQ1.o"), "options");
    EXPECT_EQ(TreeOf(menu), std::set<std::string>{"other.desktop"});
    EXPECT_EQ(TreeOf(directoryFile.parent_path()), std::set<std::string>{}) << "the folder was there before";
    EXPECT_TRUE(fs::is_directory(directoryFile.parent_path()));
    EXPECT_FALSE(fs::exists(mergeFile));
    EXPECT_FALSE(fs::exists(mergeFile.parent_path())) << "a folder it made goes with its files";
    EXPECT_EQ(TreeOf(desktop), std::set<std::string>{"KQInstall.log"});
}

TEST_F(InstallProcedure, ExitAfterAnEmptyOrLinkedInstallFolderOfBeforeLeavesIt) {
    const auto cut = [this] {
        // Only a library and then a cut program entry, so the run cannot complete.
        Archive(Entry("icentr.dll", "lib") + LengthBytes(13) + "Ulmero099.exe" + LengthBytes(100000) + "cut");
    };
    {
        SCOPED_TRACE("an empty install folder");
        fs::create_directories(installDir);
        cut();
        Install();
        Exit();
        // An install folder that existed empty before stays as an empty folder.
        EXPECT_TRUE(fs::is_directory(installDir));
        EXPECT_EQ(TreeOf(installDir), std::set<std::string>{});
    }
    {
        SCOPED_TRACE("a link to an empty folder");
        fs::remove_all(installDir);
        fs::create_directory_symlink(outside, installDir);
        InitInstallerGlobals();
        Install();
        Exit();
        // A link in place of the install folder stays a link, and its empty target gets nothing.
        EXPECT_TRUE(fs::is_symlink(installDir));
        EXPECT_EQ(TreeOf(outside), std::set<std::string>{});
    }
}

TEST_F(InstallProcedure, RefusedInstallFolderSaysWhyAndMakesNoShortcuts) {
    // A privileged user is not stopped by mode bits, so as root a read-only tmpfs is mounted and
    // EROFS is expected; otherwise the mode bits give EACCES.
    const bool asRoot = std::system("test \"$(id -u)\" = 0") == 0;
    struct RefusedCase {
        const char* behaviour;
        std::function<void()> prepare;
        std::string reason;  // the box's end after the folder's name
    };
    const RefusedCase cases[] = {
        {"a link in its place",
         [&] {
             fs::create_directories(data);
             fs::create_directory_symlink(outside, installDir);
             Put(outside / "Ulmero099.exe", "not ours");
         },
         " : a symbolic link stands in its place; the installer fills only a folder of its own"},
        // Last: the folder is a mount point until the fixture ends.
        {"a read-only folder",
         [&] {
             // Removes the first case's link itself, not the folder it points to.
             fs::remove(installDir);
             if (asRoot) {
                 ASSERT_TRUE(MountHere(installDir, "ro,size=16k")) << "a read-only file system for the install folder";
             } else {
                 fs::create_directories(installDir);
                 fs::permissions(installDir, fs::perms::owner_read | fs::perms::owner_exec);
             }
         },
         std::string(" : ") + std::strerror(asRoot ? EROFS : EACCES)},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.behaviour);
        c.prepare();
        // An ASSERT inside the lambda returns only from the lambda, so the failure is checked here
        // to end the test.
        if (HasFatalFailure()) return;
        InitInstallerGlobals();
        Install();
        const auto texts = boxes->Texts();
        // The box text is the install folder's path followed by the case's reason.
        EXPECT_NE(std::find(texts.begin(), texts.end(), "Cannot access directory " + installDir.string() + c.reason),
                  texts.end())
            << Memo();
        EXPECT_FALSE(fs::exists(menu));
        EXPECT_EQ(TreeOf(desktop), std::set<std::string>{"KQInstall.log"});
        ExpectIncomplete();
        Form1 = nullptr;
        form.reset();
    }
    // After both cases, the planted file is the only one in `outside` and still holds its bytes.
    EXPECT_EQ(ReadAll(outside / "Ulmero099.exe"), "not ours");
    EXPECT_EQ(TreeOf(outside), std::set<std::string>{"Ulmero099.exe"});
}

TEST_F(InstallProcedure, CutArchiveIsReportedIncompleteAndExitTakesBackWhatWasLaidDown) {
    Archive(Entry("icentr.dll", "lib") + Entry("KQ_en.txt", "en") + Entry("rel_top3.ico", "i3") +
            LengthBytes(13) + "Ulmero099.exe" + LengthBytes(100000) + "cut short");
    Install();
    const std::string archive = (dist / "DIST/KQdemo.ar").string();
    // The entry before the cut was extracted whole.
    EXPECT_TRUE(Contains(ReadAll(installDir / "icentr.dll"), "lib"));
    const auto texts = boxes->Texts();
    // The read error box is matched exactly, with three spaces before the archive's path.
    EXPECT_NE(std::find(texts.begin(), texts.end(), "File read error   " + archive), texts.end());
    ExpectIncomplete();
    ExpectReported("-2" + Text(31));
    ExpectReported("2" + Text(51));  // the station program and the Russian texts
    ExpectReported(Text(69));
    // Shortcuts only for what is there: the manual's, not the missing program's.
    EXPECT_TRUE(fs::exists(menu / "KQ1manual.desktop"));
    EXPECT_FALSE(fs::exists(menu / "Ulmero1DEMO.desktop"));
    EXPECT_FALSE(fs::exists(desktop / "Ulmero1DEMO.desktop"));
    // With nothing kept from before, EXIT takes back every file and folder the run made, leaving
    // only the log.
    Exit();
    EXPECT_FALSE(fs::exists(installDir));
    EXPECT_FALSE(fs::exists(menu));
    EXPECT_FALSE(fs::exists(directoryFile));
    EXPECT_FALSE(fs::exists(mergeFile));
    EXPECT_EQ(TreeOf(desktop), std::set<std::string>{"KQInstall.log"});
}

// Twelve entry names each holding the byte 0x01 are refused. Only the first three get a box of
// their own, and one summary box counts all twelve and names them from "bad?3" on. The log has
// every refused name on its own CRLF line, and the byte appears as '?' in each text.
TEST_F(InstallProcedure, ManyRefusedEntriesGiveAFewBoxesAndOneSummaryWhileTheLogListsEach) {
    std::string bytes = GoodEntries();
    constexpr int Refused = 12;
    for (int i = 0; i < Refused; ++i) bytes += Entry("bad" + std::string(1, '\x01') + std::to_string(i), "x");
    Archive(bytes);
    Install();
    std::vector<std::string> single;
    std::vector<std::string> summaries;
    for (const std::string& text : boxes->Texts()) {
        if (text.rfind("File creation error   ", 0) == 0) single.push_back(text);
        if (Contains(text, std::to_string(Refused) + " in all")) summaries.push_back(text);
    }
    EXPECT_EQ(single, (std::vector<std::string>{"File creation error   bad?0", "File creation error   bad?1",
                                                "File creation error   bad?2"}));
    ASSERT_EQ(summaries.size(), 1u);
    EXPECT_TRUE(Contains(summaries[0], "bad?3"));
    EXPECT_FALSE(Contains(summaries[0], "bad?2"));
    for (int i = 0; i < Refused; ++i)
        EXPECT_TRUE(Contains(LogFile(), "File creation error   bad?" + std::to_string(i) + "\r\n")) << i;
    ExpectIncomplete();
    ExpectReported("-100" + Text(31));
    EXPECT_EQ(ReadAll(installDir / "Ulmero099.exe"), "#!/bin/sh\n") << "the good entries are installed";
}

// A 1 MiB program entry cannot fit either a 256 KiB tmpfs or a 64 KiB file-size limit. The box
// names the file and the system's cause, the partial file is not left behind and no menu entry is
// made for the program.
TEST_F(InstallProcedure, FullDiskNamesTheSystemsCause) {
    const fs::path small = root.Path() / "small";
    const std::string cause = SmallDisk(small, "256k");
    // The install folder and the menu folder then land on the small folder.
    env("XDG_DATA_HOME", small.string());
    Archive(Entry("Ulmero099.exe", std::string(1024 * 1024, 'x')) + Entry("icentr.dll", "lib") +
            Entry("KQ_en.txt", "en") + Entry("KQ_ru.txt", "ru"));
    Install();
    const auto texts = boxes->Texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "File write error   Ulmero099.exe : " + cause), texts.end())
        << Memo();
    ExpectIncomplete();
    ExpectReported("-1" + Text(31) + " (" + cause + ")");
    EXPECT_FALSE(fs::exists(small / "KQDEMO/Ulmero099.exe"));
    EXPECT_FALSE(fs::exists(small / "applications/Olvix/Ulmero1DEMO.desktop"));
}

TEST_F(InstallProcedure, FullDiskFoundByTheWriteTestGivesOneFailureBoxWithItsCause) {
    // The unpacking has to fill the disk to its last page, so that only the test's own write
    // fails: that takes a file system of the test's own.
    const fs::path small = root.Path() / "small";
    if (!MountHere(small, "size=64k")) GTEST_SKIP() << "needs a small file system of its own (run as root)";
    env("XDG_DATA_HOME", small.string());
    // Empty files take no room on the disk.
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dist / "MANUAL"))
        if (entry.is_regular_file()) Put(entry.path(), "");
    // The program entry leaves five pages of the free room, for example 65536 - 5 * 4096 = 45056
    // bytes of content when 65536 bytes are free and pages are 4096 bytes. The other entries and
    // folders use up the rest.
    const auto page = static_cast<uintmax_t>(::sysconf(_SC_PAGESIZE));
    const uintmax_t room = fs::space(small).available;
    Archive(Entry("Ulmero099.exe", std::string(room - 5 * page, 'x')) + Entry("icentr.dll", "lib") +
            Entry("KQ_en.txt", "en") + Entry("KQ_ru.txt", "ru") + Entry("rel_top2.ico", "i2") +
            Entry("rel_top3.ico", "i3"));
    Install();
    std::vector<BoxScript::Box> failures;
    // Failure boxes are told apart by caption text 34. Exactly one must appear: texts 33, the -200
    // line with ENOSPC and the log's place.
    for (const BoxScript::Box& box : boxes->boxes)
        if (box.caption == Text(34)) failures.push_back(box);
    ASSERT_EQ(failures.size(), 1u) << Memo();
    EXPECT_EQ(failures[0].text, BoxOf({Text(33), " - -200" + Text(32) + " (" + std::strerror(ENOSPC) + ")",
                                       SavedAs(desktop / "KQInstall.log")}));
    EXPECT_EQ(FinalBox(), failures[0].text) << "the failure box is the last one";
    // The small file system is already empty before EXIT.
    EXPECT_EQ(TreeOf(small), std::set<std::string>{}) << "what it laid down is gone already";
    EXPECT_EQ(TreeOf(desktop), std::set<std::string>{"KQInstall.log"});
    EXPECT_TRUE(Contains(LogFile(), Text(73)));
    Exit();
    EXPECT_EQ(TreeOf(small), std::set<std::string>{});
}

// Eleven pictures of 65 * 1024 = 66560 bytes each alternate between the two picture folders, even
// numbers going to the first. Each passes the 64 KiB limit or fills the 64k tmpfs. Three single
// boxes appear, and one summary counts all eleven, while the log names each target with the cause.
TEST_F(InstallProcedure, FullDiskWhileTheManualIsCopiedGivesAFewBoxesAndOneSummaryWhileTheLogNamesEach) {
    const fs::path small = root.Path() / "small";
    const std::string cause = SmallDisk(small, "64k");
    env("XDG_DATA_HOME", small.string());
    constexpr int Pictures = 11;
    for (int i = 0; i < Pictures; ++i)
        Put(dist / (i % 2 == 0 ? "MANUAL/KQ1manual.files" : "MANUAL/KQ1manual_en.files") / ("p" + std::to_string(i) + ".png"),
            std::string(65 * 1024, 'p'));
    Install();
    std::vector<std::string> single;
    std::vector<std::string> summaries;
    for (const std::string& text : boxes->Texts()) {
        if (text.rfind("File write error  ", 0) == 0) single.push_back(text);
        if (Contains(text, "Files of the manual not copied: " + std::to_string(Pictures) + " in all")) summaries.push_back(text);
    }
    EXPECT_EQ(single.size(), 3u);
    ASSERT_EQ(summaries.size(), 1u) << Memo();
    EXPECT_TRUE(Contains(summaries[0], cause)) << summaries[0];
    const fs::path manual = small / "KQDEMO/MANUAL";
    for (int i = 0; i < Pictures; ++i) {
        const fs::path target =
            manual / (i % 2 == 0 ? "KQ1manual.files" : "KQ1manual_en.files") / ("p" + std::to_string(i) + ".png");
        EXPECT_TRUE(Contains(LogFile(), "File write error  " + target.string() + " : " + cause + "\r\n")) << i;
    }
    ExpectIncomplete();
    ExpectReported(Text(66) + " (" + cause + ")");
    ExpectReported(Text(74));
    // A missing manual must not bring text 69 into the final box, and EXIT keeps the station
    // program.
    EXPECT_FALSE(Contains(FinalBox(), Text(69)));
    Exit();
    EXPECT_TRUE(fs::exists(small / "KQDEMO/Ulmero099.exe")) << "a missing manual leaves the station, as the box says";
}

TEST_F(InstallProcedure, TheLogEndsUpWhereExitLeavesItAndTheFinalBoxSaysWhere) {
    struct LogCase {
        const char* behaviour;
        const char* desktopFolder;  // below HOME, as the user's folder settings name it
        std::function<bool(const fs::path&)> prepare;  // false: the case cannot be made here
        bool cutArchive;
    };
    const bool asRoot = std::system("test \"$(id -u)\" = 0") == 0;
    const LogCase cases[] = {
        {"no desktop and a failed installation", "", [](const fs::path&) { return true; }, true},
        {"a read-only desktop", "ro",
         [&](const fs::path& where) {
             if (asRoot) return MountHere(where, "ro,size=16k");
             fs::create_directories(where);
             fs::permissions(where, fs::perms::owner_read | fs::perms::owner_exec);
             return true;
         },
         false},
        {"a full desktop", "full",
         [&](const fs::path& where) {
             if (!MountHere(where, "size=16k")) return false;
             // The filler takes the whole reported free room; the case is skipped if any room
             // remains.
             Put(where / "filler", std::string(fs::space(where).available, 'f'));
             return fs::space(where).available == 0;
         },
         false},
    };
    for (const LogCase& c : cases) {
        SCOPED_TRACE(c.behaviour);
        const fs::path desk = home / c.desktopFolder;
        // A case that cannot be prepared is skipped by printing a line and moving on, since
        // GTEST_SKIP would end the remaining cases too.
        if (!c.prepare(desk)) {
            std::cout << "[ SKIPPED  ] " << c.behaviour << ": needs a small file system of its own (root)\n";
            continue;
        }
        fs::create_directories(home / ".config");
        // The desktop folder becomes "$HOME/<folder>". The first case gives "$HOME/".
        Put(home / ".config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/" + std::string(c.desktopFolder) + "\"\n");
        if (c.cutArchive) Archive(Entry("icentr.dll", "lib") + LengthBytes(13) + "Ulmero099.exe" + LengthBytes(100000));
        else Archive(GoodEntries());
        InitInstallerGlobals();
        Install();
        // In every case the log ends up beside the install folder.
        const fs::path log = data / "KQInstall.log";
        // The part after the last " \n\r " (4 characters) is the box's final line, which must name
        // the saved log.
        EXPECT_EQ(FinalBox().substr(FinalBox().rfind(" \n\r ") + 4), SavedAs(log));
        Exit();
        EXPECT_TRUE(Contains(ReadAll(log), Text(65))) << "the log survives EXIT";
        EXPECT_FALSE(fs::exists(installDir / "KQInstall.log"));
        // It never points to a shortcut that is not there.
        if (c.cutArchive) {
            // A failed run's final box must contain none of texts 49, 68 and 76.
            for (int pointer : {49, 68, 76}) EXPECT_FALSE(Contains(FinalBox(), Text(pointer))) << pointer;
        }
        // Removed so that the next case's check reads only its own log.
        fs::remove(log);
        Form1 = nullptr;
        form.reset();
    }
}

// With HOME itself as the desktop, the run still succeeds: the final box has texts 48 and 68 and
// the log's place beside the install folder, the memo has text 70, both menu entries exist and no
// .desktop file lies directly in HOME.
TEST_F(InstallProcedure, NoDesktopInstallsWithMenuEntriesOnly) {
    fs::create_directories(home / ".config");
    Put(home / ".config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/\"\n");
    Install();
    EXPECT_EQ(FinalBox(), BoxOf({Text(48), Text(68), SavedAs(data / "KQInstall.log")}));
    EXPECT_TRUE(Contains(Memo(), Text(70)));
    EXPECT_TRUE(fs::exists(menu / "Ulmero1DEMO.desktop"));
    EXPECT_TRUE(fs::exists(menu / "KQ1manual.desktop"));
    EXPECT_FALSE(fs::exists(desktop));
    for (const fs::directory_entry& entry : fs::directory_iterator(home))
        EXPECT_NE(entry.path().extension(), ".desktop") << entry.path();
    EXPECT_TRUE(Contains(ReadAll(data / "KQInstall.log"), Text(52))) << "the log goes beside the install folder";
}

TEST_F(InstallProcedure, ReadOnlyDesktopNamesTheShortcutsThatFailedAndPointsToTheMenu) {
    const bool asRoot = std::system("test \"$(id -u)\" = 0") == 0;
    if (asRoot) {
        // As root, a read-only tmpfs stands for the read-only desktop; otherwise the mode bits do.
        ASSERT_TRUE(MountHere(desktop, "ro,size=16k")) << "a read-only file system for the desktop";
    } else {
        fs::create_directories(desktop);
        fs::permissions(desktop, fs::perms::owner_read | fs::perms::owner_exec);
    }
    Install();
    ExpectIncomplete();
    // Both desktop shortcuts fail and are counted and named in one reported line, followed by
    // texts 76 and 74. The menu entries are made anyway.
    ExpectReported(Text(36) + "2 (" + (desktop / "KQ1manual.desktop").string() + ", " +
                   (desktop / "Ulmero1DEMO.desktop").string() + ")");
    ExpectReported(Text(76));
    ExpectReported(Text(74));
    EXPECT_FALSE(Contains(FinalBox(), Text(49))) << "no shortcut on the desktop to point to";
    EXPECT_TRUE(fs::exists(menu / "Ulmero1DEMO.desktop"));
    EXPECT_EQ(TreeOf(desktop), std::set<std::string>{});
    Exit();
    EXPECT_TRUE(fs::exists(installDir / "Ulmero099.exe")) << "EXIT keeps a whole station, as the box says";
    EXPECT_TRUE(fs::exists(menu / "Ulmero1DEMO.desktop"));
}

TEST_F(InstallProcedure, RussianBoxesHaveRussianButtons) {
    InitInstallerGlobals();
    boxes = std::make_unique<BoxScript>();
    form = std::make_unique<TForm1>();
    Form1 = form.get();
    form->show();
    form->FormCreate();
    form->RadioButton2->click();
    form->BitBtn3->click();
    // Dropping the script lets platform::MessageBox show a real QMessageBox, which the timer then
    // finds as the active modal widget.
    boxes.reset();
    std::vector<std::string> captions;
    // The zero-delay timer fires once the box's own event loop runs, records its button captions
    // and rejects it, which lets the call return.
    QTimer::singleShot(0, [&captions] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) return;
        for (QAbstractButton* button : box->buttons()) captions.push_back(button->text().toStdString());
        box->reject();
    });
    platform::MessageBox(Text(26, 2), Text(27, 2), platform::MsgButtons::OkCancel);
    // Sorted so that the button order the style chooses does not matter. The expected pair is
    // Russian texts 71 and 72 in sorted order.
    std::sort(captions.begin(), captions.end());
    EXPECT_EQ(captions, (std::vector<std::string>{Text(71, 2), Text(72, 2)}));
    // Russian text 26, the box's question, must contain the caption of button text 72.
    EXPECT_TRUE(Contains(Text(26, 2), Text(72, 2))) << "the button the text names";
}

// Pixels of a colour family in a control as drawn.
int PixelsLike(QWidget* widget, bool red) {
    // Counts pixels whose strong channel is at least 100 while both other channels are at most 60.
    // For red, (180, 40, 30) counts and (180, 90, 30) does not.
    const QImage image = widget->grab().toImage();
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            const int strong = red ? c.red() : c.green();
            const int others = red ? std::max(c.green(), c.blue()) : std::max(c.red(), c.blue());
            if (strong >= 100 && others <= 60) ++count;
        }
    return count;
}

// Qt appends a display name that the program gave to every window title; without one the display
// name follows the application's name.
bool DisplayNameGiven() {
    // The name is changed for a moment and then restored. If the display name does not follow the
    // change, a display name was set explicitly.
    const QString name = QGuiApplication::applicationName();
    QGuiApplication::setApplicationName(name + QStringLiteral(" probe"));
    const bool given = QGuiApplication::applicationDisplayName() != QGuiApplication::applicationName();
    QGuiApplication::setApplicationName(name);
    return given;
}

TEST_F(InstallProcedure, WindowShowsWholeCaptionsItsOwnTitleAndGreysDisabledButtons) {
    // Names the application once, before both languages are checked against the title and the
    // application name.
    NameInstallerApplication();
    for (int language : {1, 2}) {
        SCOPED_TRACE(language);
        boxes = std::make_unique<BoxScript>();
        form = std::make_unique<TForm1>();
        Form1 = form.get();
        form->show();
        form->FormCreate();
        (language == 2 ? form->RadioButton2 : form->RadioButton1)->click();
        form->BitBtn3->click();
        EXPECT_EQ(form->windowTitle().toStdString(), "KQ_DEMO - installation");
        EXPECT_FALSE(DisplayNameGiven()) << "the window system would show a second name in the title";
        EXPECT_EQ(QGuiApplication::applicationName().toStdString(), "KQ_DEMO_install");
        for (QLabel* label : {form->Label1, form->Label2}) {
            EXPECT_EQ(label->text().toStdString(), Text(label == form->Label1 ? 2 : 3, language));
            // A size hint no wider than the label means its caption is shown whole.
            EXPECT_LE(label->sizeHint().width(), label->width()) << label->text().toStdString();
        }
        // GO (BitBtn1) is checked for green and EXIT (BitBtn2) for red. Each is enabled and then
        // disabled, and the colour must appear only while the button is enabled.
        for (auto [button, red] : {std::pair{form->BitBtn1, false}, std::pair{form->BitBtn2, true}}) {
            SCOPED_TRACE(button->text().toStdString());
            button->setEnabled(true);
            EXPECT_GT(PixelsLike(button, red), 0) << "enabled, the caption has its colour";
            button->setEnabled(false);
            EXPECT_EQ(PixelsLike(button, red), 0) << "disabled, it looks live";
        }
        // Cleared in this order so that the global never points at a deleted form and each
        // language starts from a new form and box script.
        Form1 = nullptr;
        form.reset();
        boxes.reset();
    }
}

}  // namespace
