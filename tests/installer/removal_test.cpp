// The removal of an installation laid out in a temporary root: what goes, what stays, and that a
// link is removed itself while what it points at stays untouched.
#include <gtest/gtest.h>

#include <QPlainTextEdit>

#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "installer/install_form.h"
#include "installer/installer_globals.h"
#include "installer/removal.h"
#include "tests/common/temp_folder.h"
#include "tests/installer/installer_test_support.h"

namespace {

namespace fs = std::filesystem;

// Fixture that points every folder global of the installer into one fresh temporary root, so a
// removal can only reach that tree, and gives the removal a window to log into.
class RemovalTest : public ::testing::Test {
protected:
    // All six folder globals are set before any test runs; CommonDesktopDir is emptied so no
    // all-users desktop is looked at. Only share and Desktop are made here, and each test makes
    // apps itself.
    RemovalTest() {
        CommonAppDataDir = root.File("share");
        InstallDir = root.File("share/KQDEMO");
        DesktopDir = root.File("Desktop");
        ProgramsDir = root.File("apps");
        CommonProgramsDir = root.File("share/applications");
        CommonDesktopDir.clear();
        fs::create_directories(root.Path() / "share");
        fs::create_directories(root.Path() / "Desktop");
        // The log lines of the removal go to the window's memo.
        LangLoader->Choosed = 1;
        form = std::make_unique<TForm1>();
        // Form1 is the global the removal logs through; it is reset in the destructor before the
        // owning unique_ptr destroys the form.
        Form1 = form.get();
    }
    ~RemovalTest() override {
        Form1 = nullptr;
        // Leaves the working directory outside the root before the TempFolder member deletes it.
        fs::current_path(fs::temp_directory_path());
    }

    // A complete installation after a start of the station: its files, manual, log folder and
    // options file, and the four shortcuts in the user's folders.
    void LayDownInstallation() {
        // Install-side folders, including the two picture folders of the manual and the menu
        // subfolder Olvix under the programs folder.
        for (const char* dir : {"share/KQDEMO/MANUAL/KQ1manual.files", "share/KQDEMO/MANUAL/KQ1manual_en.files",
                                "share/KQDEMO/LOG", "apps/Olvix"})
            fs::create_directories(root.Path() / dir);
        // The hidden dot file and the read-only file set below must go too: the "everything goes"
        // row expects nothing of them to be left.
        for (const char* file : {"share/KQDEMO/Ulmero099.exe", "share/KQDEMO/icentr.dll", "share/KQDEMO/KQ_en.txt",
                                 "share/KQDEMO/KQ_ru.txt", "share/KQDEMO/KQ1.o", "share/KQDEMO/.hidden",
                                 "share/KQDEMO/MANUAL/KQ1manual.html", "share/KQDEMO/MANUAL/KQ1manual.files/manual.css",
                                 "share/KQDEMO/MANUAL/KQ1manual_en.files/main.png",
                                 "share/KQDEMO/LOG/ITSLOG2401011200.log", "Desktop/Ulmero1DEMO.desktop",
                                 "Desktop/KQ1manual.desktop", "apps/Olvix/Ulmero1DEMO.desktop",
                                 "apps/Olvix/KQ1manual.desktop"})
            root.Write(file, "x");
        fs::permissions(root.Path() / "share/KQDEMO/KQ_ru.txt", fs::perms::owner_read);
    }

    // The removal's log as one string, one line per entry, joined by newlines.
    std::string Memo() const { return form->Mebtor1->toPlainText().toStdString(); }

    TempFolder root;
    std::unique_ptr<TForm1> form;
};

// One row of the table: the setup added after the standard installation and the full tree expected
// afterwards.
struct RemovalCase {
    const char* behaviour;
    std::function<void(TempFolder&)> extra;  // what stands besides the installation
    std::set<std::string> left;              // the tree under the root afterwards
};

TEST_F(RemovalTest, Table) {
    // What every row keeps at least: the three top folders. Folders appear with a trailing slash
    // and a link as "name -> target".
    const std::set<std::string> bare = {"share/", "Desktop/", "apps/"};
    // Builds an expected tree as bare plus the extra entries of one row.
    auto with = [&](std::initializer_list<std::string> more) {
        std::set<std::string> s = bare;
        s.insert(more.begin(), more.end());
        return s;
    };
    const RemovalCase cases[] = {
        {"everything goes", [](TempFolder&) {}, bare},
        {"a foreign subfolder keeps the install folder",
         [](TempFolder& r) { fs::create_directories(r.Path() / "share/KQDEMO/mine"); r.Write("share/KQDEMO/mine/m", "m"); },
         with({"share/KQDEMO/", "share/KQDEMO/mine/", "share/KQDEMO/mine/m"})},
        {"a foreign folder in MANUAL keeps MANUAL",
         [](TempFolder& r) { fs::create_directories(r.Path() / "share/KQDEMO/MANUAL/other"); },
         with({"share/KQDEMO/", "share/KQDEMO/MANUAL/", "share/KQDEMO/MANUAL/other/"})},
        {"a linked LOG is unlinked, its target intact",
         [](TempFolder& r) {
             fs::remove_all(r.Path() / "share/KQDEMO/LOG");
             fs::create_directories(r.Path() / "logs");
             r.Write("logs/keep.log", "k");
             // LOG is replaced by a link to logs: the link must go while logs/keep.log stays.
             fs::create_directory_symlink(r.Path() / "logs", r.Path() / "share/KQDEMO/LOG");
         },
         with({"logs/", "logs/keep.log"})},
        {"a linked MANUAL is unlinked, its target intact",
         [](TempFolder& r) {
             fs::remove_all(r.Path() / "share/KQDEMO/MANUAL");
             fs::create_directories(r.Path() / "pages/KQ1manual.files");
             r.Write("pages/KQ1manual.files/p.png", "p");
             // The manual's picture folder now exists only behind the link, under pages, and must
             // survive as it is.
             fs::create_directory_symlink(r.Path() / "pages", r.Path() / "share/KQDEMO/MANUAL");
         },
         with({"pages/", "pages/KQ1manual.files/", "pages/KQ1manual.files/p.png"})},
        {"a foreign file in Olvix keeps that folder",
         [](TempFolder& r) { r.Write("apps/Olvix/other.desktop", "o"); },
         with({"apps/Olvix/", "apps/Olvix/other.desktop"})},
        {"a linked Olvix menu folder is neither looked into nor removed",
         [](TempFolder& r) {
             fs::remove_all(r.Path() / "apps/Olvix");
             fs::create_directories(r.Path() / "entries");
             r.Write("entries/Ulmero1DEMO.desktop", "theirs");
             r.Write("entries/KQ1manual.desktop", "theirs");
             // The shortcuts behind the link carry the installed names but are not removed, and
             // the link itself stays in apps.
             fs::create_directory_symlink(r.Path() / "entries", r.Path() / "apps/Olvix");
         },
         with({"entries/", "entries/Ulmero1DEMO.desktop", "entries/KQ1manual.desktop",
               "apps/Olvix -> " + (root.Path() / "entries").string()})},
        {"a link among the files is removed, its target intact",
         [](TempFolder& r) {
             r.Write("precious.txt", "p");
             // A link inside the install folder: it goes with the folder, while precious.txt at
             // the root stays.
             fs::create_symlink(r.Path() / "precious.txt", r.Path() / "share/KQDEMO/notes.txt");
         },
         with({"precious.txt"})},
    };
    // All rows share one root, so each starts by clearing what the last row left, including the
    // targets of its links; otherwise they would show up in later trees.
    for (const RemovalCase& c : cases) {
        SCOPED_TRACE(c.behaviour);
        fs::remove_all(root.Path() / "share/KQDEMO");
        fs::remove_all(root.Path() / "apps");
        for (const char* leftover : {"logs", "pages", "precious.txt", "entries"}) fs::remove_all(root.Path() / leftover);
        fs::create_directories(root.Path() / "apps");
        LayDownInstallation();
        // The row's extra setup comes after the standard layout, so it can replace parts of it.
        c.extra(root);
        RemoveInstallation();
        EXPECT_EQ(TreeOf(root.Path()), c.left);
    }
}

// With no installation present the tree is unchanged, and the log still holds exactly the two
// words any removal writes, in that order.
TEST_F(RemovalTest, NothingInstalledChangesNothingAndStillLogsBothLines) {
    fs::create_directories(root.Path() / "apps");
    const auto before = TreeOf(root.Path());
    RemoveInstallation();
    EXPECT_EQ(TreeOf(root.Path()), before);
    EXPECT_EQ(Memo(), LangLoader->GetWrd(54, 1) + "\n" + LangLoader->GetWrd(56, 1));
}

// A linked install folder counts as no installation: nothing is counted through it, and the link
// and its target survive the removal.
TEST_F(RemovalTest, InstallFolderThatIsALinkIsNoInstallationAndStaysAsItIs) {
    fs::create_directories(root.Path() / "elsewhere");
    root.Write("elsewhere/Ulmero099.exe", "not ours");
    fs::create_directory_symlink(root.Path() / "elsewhere", root.Path() / "share/KQDEMO");
    EXPECT_EQ(CountInstalledFiles(), 0) << "files seen through the link were never installed there";
    RemoveInstallation();
    EXPECT_TRUE(fs::is_symlink(root.Path() / "share/KQDEMO"));
    EXPECT_EQ(root.Read("elsewhere/Ulmero099.exe"), "not ours");
}

// With no shared data folder the install folder is only a bare relative name; the removal must log
// its two lines and leave it alone, since that name would otherwise resolve against the working
// directory.
TEST_F(RemovalTest, NoDataFolderTouchesNoInstallFolder) {
    CommonAppDataDir.clear();
    InstallDir = InstallFolderName;
    RemoveInstallation();
    EXPECT_EQ(Memo(), LangLoader->GetWrd(54, 1) + "\n" + LangLoader->GetWrd(56, 1));
}

TEST_F(RemovalTest, CountInstalledFilesCountsTheFourKeyFiles) {
    fs::create_directories(root.Path() / "share/KQDEMO");
    EXPECT_EQ(CountInstalledFiles(), 0);
    for (const char* name : {"Ulmero099.exe", "KQ_en.txt", "KQ_ru.txt"}) root.Write(std::string("share/KQDEMO/") + name, "x");
    root.Write("share/KQDEMO/other.dll", "x");
    EXPECT_EQ(CountInstalledFiles(), 3);
    root.Write("share/KQDEMO/icentr.dll", "x");
    EXPECT_EQ(CountInstalledFiles(), 4);
}

}  // namespace
