// The whole installation behind GO, in-process, in a temporary HOME with its own XDG folders: what
// lands on disk (and what does not land outside), what the boxes and the log say, and what EXIT
// takes back. Texts are read by number from the installer's shipped language files.
#include <gtest/gtest.h>

#include <sys/resource.h>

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
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/text_file.h"
#include "installer/install_form.h"
#include "installer/installer_globals.h"
#include "installer/removal.h"
#include "platform/files.h"
#include "platform/message_box.h"
#include "tests/common/temp_folder.h"
#include "tests/installer/drive_form.h"
#include "tests/installer/installer_test_support.h"

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Text n of the shipped language file of the language.
std::string Text(int n, int language = 1) {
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

bool Mount(const fs::path& where, const std::string& options) {
    return std::system(("mount -t tmpfs -o " + options + " tmpfs '" + where.string() + "' 2>/dev/null").c_str()) == 0;
}

class InstallProcedure : public ::testing::Test {
protected:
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
        env("HOME", home.string());
        env("XDG_CONFIG_HOME", (home / ".config").string());
        env("XDG_DATA_HOME", std::nullopt);
        env("XDG_DATA_DIRS", allUsers.string());
        platform::SetProgramFolderForTests(dist.string() + "/");
        fs::current_path(dist);
        InitInstallerGlobals();
    }
    ~InstallProcedure() override {
        Form1 = nullptr;
        form.reset();
        platform::SetProgramFolderForTests("");
        platform::SetMessageBoxButtonTexts("", "");
        std::error_code ec;
        fs::current_path(previousFolder, ec);
        for (const fs::path& mount : mounts) std::system(("umount '" + mount.string() + "'").c_str());
        for (const auto& [name, value] : savedEnv) {
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
    }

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
        AcceptAndInstall(*form, language);
    }
    void Exit() { form->BitBtn2->click(); }
    std::string FinalBox() const { return boxes->boxes.empty() ? std::string() : boxes->boxes.back().text; }
    std::string Memo() const { return form->Mebtor1->toPlainText().toStdString(); }
    std::string LogFile() const { return ReadAll(home / "Desktop/KQInstall.log"); }
    // Each line of the report appears in the log and in the final box.
    void ExpectReported(const std::string& line) const {
        EXPECT_TRUE(Contains(FinalBox(), line)) << "box: " << FinalBox() << "\nwanted: " << line;
        EXPECT_TRUE(Contains(Memo(), line)) << "log: " << Memo() << "\nwanted: " << line;
    }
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
    fs::path data = home / ".local/share";
    fs::path installDir = data / "KQDEMO";
    fs::path desktop = home / "Desktop";
    fs::path menu = data / "applications/Olvix";
    fs::path directoryFile = data / "desktop-directories/Olvix.directory";
    fs::path mergeFile = home / ".config/menus/applications-merged/Olvix.menu";
    std::map<std::string, std::optional<std::string>> savedEnv;
    std::vector<fs::path> mounts;
    std::unique_ptr<BoxScript> boxes;
    std::unique_ptr<TForm1> form;
};

bool Validates(const fs::path& file, std::string& output) {
    FILE* pipe = ::popen(("desktop-file-validate '" + file.string() + "' 2>&1").c_str(), "r");
    if (pipe == nullptr) return false;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
    return ::pclose(pipe) == 0;
}

// The Filename elements of a menu file, which must parse as XML.
std::set<std::string> MenuFilenames(const std::string& xml, std::string& directory) {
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
    EXPECT_EQ(FinalBox(), Text(48) + " \n\r " + Text(49));
    EXPECT_EQ(ReadAll(installDir / "Ulmero099.exe"), "#!/bin/sh\n");
    EXPECT_EQ(ReadAll(installDir / "MANUAL/KQ1manual_en.files/b.png"), "png");
    // The install question names the folder.
    ASSERT_GE(boxes->boxes.size(), 2u);
    EXPECT_EQ(boxes->boxes[1].text, Text(24) + Text(67) + installDir.string() + ".\n\r " + Text(26));
    // Nothing for all users, nothing outside the user's folders.
    EXPECT_EQ(TreeOf(allUsers), std::set<std::string>{});

    // The menu entries, the directory file and the merged menu that makes "Olvix" a submenu.
    std::set<std::string> ids;
    for (const fs::path& entry : {menu / "Ulmero1DEMO.desktop", menu / "KQ1manual.desktop", directoryFile}) {
        SCOPED_TRACE(entry.string());
        std::string output;
        ASSERT_TRUE(fs::exists(entry));
        EXPECT_TRUE(Validates(entry, output)) << output;
        // A desktop file id: the path below "applications" with "/" as "-".
        if (entry.extension() == ".desktop") {
            std::string id = fs::relative(entry, data / "applications").string();
            for (char& c : id) c = c == '/' ? '-' : c;
            ids.insert(id);
        }
    }
    EXPECT_TRUE(Contains(ReadAll(directoryFile), "\nName=Olvix\n"));
    std::string directory;
    EXPECT_EQ(MenuFilenames(ReadAll(mergeFile), directory), ids);
    EXPECT_EQ(directory, directoryFile.filename().string());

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
};

TEST_F(InstallProcedure, LinksPlantedAtTheFoldersItFillsAreRefusedAndNothingLandsOutside) {
    const std::string share = ".local/share/";
    const LinkCase cases[] = {
        {"the install folder", share + "KQDEMO", {"-300" + Text(31), Text(66)},
         {Text(29)}},
        {"the manual's folder", share + "KQDEMO/MANUAL", {Text(66)}, {Text(29)}},
        {"the Russian manual's pictures", share + "KQDEMO/MANUAL/KQ1manual.files", {Text(66)}, {Text(30)}},
        {"the English manual's pictures", share + "KQDEMO/MANUAL/KQ1manual_en.files", {Text(66)}, {Text(30)}},
        {"the Olvix menu folder", share + "applications/Olvix", {Text(36) + "2"}, {}},
        {"the menu's directory files", share + "desktop-directories", {Text(36) + "1"}, {}},
        {"the merged menus", ".config/menus/applications-merged", {Text(36) + "1"}, {}},
    };
    for (const LinkCase& c : cases) {
        SCOPED_TRACE(c.behaviour);
        fs::remove_all(home);
        fs::remove_all(outside);
        fs::create_directories(outside);
        fs::create_directories((home / c.link).parent_path());
        fs::create_directory_symlink(outside, home / c.link);
        InitInstallerGlobals();
        Install();
        EXPECT_EQ(TreeOf(outside), std::set<std::string>{}) << "written through the link";
        EXPECT_EQ(TreeOf(allUsers), std::set<std::string>{});
        EXPECT_TRUE(fs::is_symlink(home / c.link));
        ExpectIncomplete();
        for (const std::string& line : c.reported) ExpectReported(line);
        for (const std::string& line : c.logged) EXPECT_TRUE(Contains(Memo(), line)) << Memo();
        EXPECT_TRUE(Contains(LogFile(), Text(65))) << "the saved log says it too";
        Form1 = nullptr;
        form.reset();
    }
}

TEST_F(InstallProcedure, RefusedInstallFolderMakesNoShortcuts) {
    fs::create_directories(data);
    fs::create_directory_symlink(outside, installDir);
    Put(outside / "Ulmero099.exe", "not ours");
    // The file seen through the link looks like a previous installation; it is kept.
    Install(1, {platform::MsgCancel, platform::MsgOk});
    const auto texts = boxes->Texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Cannot access directory " + installDir.string()), texts.end());
    EXPECT_EQ(ReadAll(outside / "Ulmero099.exe"), "not ours");
    EXPECT_EQ(TreeOf(outside), std::set<std::string>{"Ulmero099.exe"});
    EXPECT_FALSE(fs::exists(menu));
    EXPECT_EQ(TreeOf(desktop), std::set<std::string>{"KQInstall.log"});
    ExpectIncomplete();
}

TEST_F(InstallProcedure, CutArchiveIsReportedIncompleteAndExitTakesBackWhatWasLaidDown) {
    Archive(Entry("icentr.dll", "lib") + Entry("KQ_en.txt", "en") + Entry("rel_top3.ico", "i3") +
            LengthBytes(13) + "Ulmero099.exe" + LengthBytes(100000) + "cut short");
    Install();
    const std::string archive = (dist / "DIST/KQdemo.ar").string();
    EXPECT_TRUE(Contains(ReadAll(installDir / "icentr.dll"), "lib"));
    const auto texts = boxes->Texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "File read error   " + archive), texts.end());
    ExpectIncomplete();
    ExpectReported("-2" + Text(31));
    ExpectReported("2" + Text(51));  // the station program and the Russian texts
    ExpectReported(Text(69));
    // Shortcuts only for what is there: the manual's, not the missing program's.
    EXPECT_TRUE(fs::exists(menu / "KQ1manual.desktop"));
    EXPECT_FALSE(fs::exists(menu / "Ulmero1DEMO.desktop"));
    EXPECT_FALSE(fs::exists(desktop / "Ulmero1DEMO.desktop"));
    Exit();
    EXPECT_FALSE(fs::exists(installDir));
    EXPECT_FALSE(fs::exists(menu));
    EXPECT_FALSE(fs::exists(directoryFile));
    EXPECT_FALSE(fs::exists(mergeFile));
    EXPECT_EQ(TreeOf(desktop), std::set<std::string>{"KQInstall.log"});
}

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

TEST_F(InstallProcedure, FullDiskNamesTheSystemsCause) {
    // A small file system where one can be mounted, else a file size limit: both a real failing write.
    const fs::path small = root.Path() / "small";
    std::string cause;
    rlimit previous {};
    const bool mounted = MountHere(small, "size=256k");
    if (mounted) {
        cause = std::strerror(ENOSPC);
    } else {
        fs::create_directories(small);
        cause = std::strerror(EFBIG);
        std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &previous);
        rlimit limit = previous;
        limit.rlim_cur = 64 * 1024;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    env("XDG_DATA_HOME", small.string());
    Archive(Entry("Ulmero099.exe", std::string(1024 * 1024, 'x')) + Entry("icentr.dll", "lib") +
            Entry("KQ_en.txt", "en") + Entry("KQ_ru.txt", "ru"));
    Install();
    if (!mounted) ::setrlimit(RLIMIT_FSIZE, &previous);
    const auto texts = boxes->Texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "File write error   Ulmero099.exe : " + cause), texts.end())
        << Memo();
    ExpectIncomplete();
    ExpectReported("-1" + Text(31) + " (" + cause + ")");
    EXPECT_FALSE(fs::exists(small / "KQDEMO/Ulmero099.exe"));
    EXPECT_FALSE(fs::exists(small / "applications/Olvix/Ulmero1DEMO.desktop"));
}

TEST_F(InstallProcedure, NoDesktopInstallsWithMenuEntriesOnly) {
    fs::create_directories(home / ".config");
    Put(home / ".config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/\"\n");
    Install();
    EXPECT_EQ(FinalBox(), Text(48) + " \n\r " + Text(68));
    EXPECT_TRUE(Contains(Memo(), Text(70)));
    EXPECT_TRUE(fs::exists(menu / "Ulmero1DEMO.desktop"));
    EXPECT_TRUE(fs::exists(menu / "KQ1manual.desktop"));
    EXPECT_FALSE(fs::exists(desktop));
    for (const fs::directory_entry& entry : fs::directory_iterator(home))
        EXPECT_NE(entry.path().extension(), ".desktop") << entry.path();
    EXPECT_TRUE(Contains(ReadAll(installDir / "KQInstall.log"), Text(52))) << "the log goes to the install folder";
}

TEST_F(InstallProcedure, ReadOnlyDesktopIsReportedAndTheMenuEntriesStillCome) {
    const bool asRoot = std::system("test \"$(id -u)\" = 0") == 0;
    if (asRoot) {
        ASSERT_TRUE(MountHere(desktop, "ro,size=16k")) << "a read-only file system for the desktop";
    } else {
        fs::create_directories(desktop);
        fs::permissions(desktop, fs::perms::owner_read | fs::perms::owner_exec);
    }
    Install();
    ExpectIncomplete();
    ExpectReported(Text(36) + "2");
    EXPECT_TRUE(fs::exists(menu / "Ulmero1DEMO.desktop"));
    EXPECT_EQ(TreeOf(desktop), std::set<std::string>{});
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
    boxes.reset();
    std::vector<std::string> captions;
    QTimer::singleShot(0, [&captions] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) return;
        for (QAbstractButton* button : box->buttons()) captions.push_back(button->text().toStdString());
        box->reject();
    });
    platform::MessageBox(Text(26, 2), Text(27, 2), platform::MsgButtons::OkCancel);
    std::sort(captions.begin(), captions.end());
    EXPECT_EQ(captions, (std::vector<std::string>{Text(71, 2), Text(72, 2)}));
    EXPECT_TRUE(Contains(Text(26, 2), Text(72, 2))) << "the button the text names";
}

// Pixels of a colour family in a control as drawn.
int PixelsLike(QWidget* widget, bool red) {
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
    const QString name = QGuiApplication::applicationName();
    QGuiApplication::setApplicationName(name + QStringLiteral(" probe"));
    const bool given = QGuiApplication::applicationDisplayName() != QGuiApplication::applicationName();
    QGuiApplication::setApplicationName(name);
    return given;
}

TEST_F(InstallProcedure, WindowShowsWholeCaptionsItsOwnTitleAndGreysDisabledButtons) {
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
            EXPECT_LE(label->sizeHint().width(), label->width()) << label->text().toStdString();
        }
        for (auto [button, red] : {std::pair{form->BitBtn1, false}, std::pair{form->BitBtn2, true}}) {
            SCOPED_TRACE(button->text().toStdString());
            button->setEnabled(true);
            EXPECT_GT(PixelsLike(button, red), 0) << "enabled, the caption has its colour";
            button->setEnabled(false);
            EXPECT_EQ(PixelsLike(button, red), 0) << "disabled, it looks live";
        }
        Form1 = nullptr;
        form.reset();
        boxes.reset();
    }
}

}  // namespace
