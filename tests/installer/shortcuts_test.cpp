// Where the special folders come from under HOME and the XDG variables, and the desktop entries
// the shortcuts become, for paths that need quoting.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "installer/installer_globals.h"
#include "installer/shortcuts.h"
#include "platform/shell_link.h"
#include "platform/special_folders.h"
#include "tests/common/temp_folder.h"
#include "tests/installer/installer_test_support.h"

namespace {

namespace fs = std::filesystem;

// Sets or unsets the variables for one test and puts the old values back afterwards.
class Environment {
public:
    // Only the first Set of a name saves its old value, so setting a variable twice still restores
    // the value from before the test. A missing old value is kept as nullopt and later unset.
    void Set(const char* name, const std::optional<std::string>& value) {
        if (saved_.find(name) == saved_.end()) {
            const char* old = std::getenv(name);
            saved_[name] = old == nullptr ? std::nullopt : std::optional<std::string>(old);
        }
        if (value) ::setenv(name, value->c_str(), 1);
        else ::unsetenv(name);
    }
    // Restores every touched variable, unsetting those that had no value.
    ~Environment() {
        for (const auto& [name, value] : saved_) {
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

// One row of folder expectations; nullopt leaves that variable unset.
struct FolderCase {
    const char* behaviour;
    std::optional<std::string> dataHome, dataDirs, userDirsDesktop;  // "@" stands for the test's HOME
    std::string desktop, programs, userData;  // expected, "@" for HOME
};

// Replaces only the first '@', which is all any row uses.
std::string Home(const std::string& text, const std::string& home) {
    std::string out = text;
    if (const size_t at = out.find('@'); at != std::string::npos) out.replace(at, 1, home);
    return out;
}

TEST(SpecialFolders, Table) {
    const FolderCase cases[] = {
        {"defaults under HOME", std::nullopt, std::nullopt, std::nullopt, "@/Desktop", "@/.local/share/applications",
         "@/.local/share"},
        {"XDG_DATA_HOME moves data and menu", std::string("@/data"), std::nullopt, std::nullopt, "@/Desktop",
         "@/data/applications", "@/data"},
        {"a relative XDG_DATA_HOME is ignored", std::string("rel/data"), std::nullopt, std::nullopt, "@/Desktop",
         "@/.local/share/applications", "@/.local/share"},
        {"the user-dirs desktop entry", std::nullopt, std::nullopt, std::string("\"$HOME/Schreibtisch\""),
         "@/Schreibtisch", "@/.local/share/applications", "@/.local/share"},
    };
    for (const FolderCase& c : cases) {
        SCOPED_TRACE(c.behaviour);
        // A fresh home per row, so a user-dirs file or folder made by one row cannot reach the
        // next.
        TempFolder home;
        const std::string h = home.Path().string();
        Environment env;
        env.Set("HOME", h);
        // XDG_CONFIG_HOME points into the test's home, so user-dirs.dirs is read only from the
        // file a row writes there.
        env.Set("XDG_CONFIG_HOME", h + "/.config");
        env.Set("XDG_DATA_HOME", c.dataHome ? std::optional(Home(*c.dataHome, h)) : std::nullopt);
        env.Set("XDG_DATA_DIRS", c.dataDirs ? std::optional(Home(*c.dataDirs, h)) : std::nullopt);
        if (c.userDirsDesktop) {
            fs::create_directories(home.Path() / ".config");
            // The row writes the quoted, $HOME-based form; the expected desktop @/Schreibtisch
            // shows that the quotes are stripped and $HOME is expanded.
            home.Write(".config/user-dirs.dirs", "XDG_DESKTOP_DIR=" + *c.userDirsDesktop + "\n");
        }
        EXPECT_EQ(platform::UserDesktopFolder(), Home(c.desktop, h));
        EXPECT_TRUE(fs::is_directory(Home(c.desktop, h))) << "the desktop is created when missing";
        EXPECT_EQ(platform::UserProgramsFolder(), Home(c.programs, h));
        EXPECT_EQ(platform::UserAppDataFolder(), Home(c.userData, h));
    }
}

// An unset HOME, the root "/" and a relative path each give all three user folders as empty
// strings.
TEST(SpecialFolders, NoUsableHomeGivesNoUserFolders) {
    for (const std::optional<std::string>& home : {std::optional<std::string>(), std::optional<std::string>("/"),
                                                  std::optional<std::string>("relative")}) {
        SCOPED_TRACE(home.value_or("(unset)"));
        Environment env;
        env.Set("HOME", home);
        // XDG_DATA_HOME is unset so that it cannot supply a data folder of its own.
        env.Set("XDG_DATA_HOME", std::nullopt);
        EXPECT_EQ(platform::UserDesktopFolder(), "");
        EXPECT_EQ(platform::UserAppDataFolder(), "");
        EXPECT_EQ(platform::UserProgramsFolder(), "");
    }
}

// The station is installed for the user who runs the installer: a writable shared data folder
// does not change that, and no all-users folder is ever given.
TEST(ResolveSpecialFolders, TheUsersOwnFoldersEvenWhenTheSharedOneIsWritable) {
    TempFolder home;
    Environment env;
    env.Set("HOME", home.Path().string());
    env.Set("XDG_CONFIG_HOME", home.File(".config"));
    env.Set("XDG_DATA_HOME", std::nullopt);
    fs::create_directories(home.Path() / "all");
    // XDG_DATA_DIRS names a writable folder; the test expects it to be ignored and left empty.
    env.Set("XDG_DATA_DIRS", home.File("all"));
    ResolveSpecialFolders();
    EXPECT_EQ(CommonAppDataDir, home.File(".local/share"));
    EXPECT_TRUE(fs::is_directory(home.Path() / ".local/share")) << "the user's data folder is made when missing";
    EXPECT_EQ(CommonProgramsDir, "");
    EXPECT_EQ(CommonDesktopDir, "");
    EXPECT_EQ(DesktopDir, home.File("Desktop"));
    EXPECT_EQ(ProgramsDir, home.File(".local/share/applications"));
    // Nothing may be created in the shared folder.
    EXPECT_EQ(TreeOf(home.Path() / "all"), std::set<std::string>{});
    // Without HOME the same resolution clears the user folders rather than keeping those of the
    // first call.
    env.Set("HOME", std::nullopt);
    ResolveSpecialFolders();
    EXPECT_EQ(CommonAppDataDir, "");
    EXPECT_EQ(DesktopDir, "");
}

// One row for the desktop entry of a shortcut; exec is the whole expected line.
struct EntryCase {
    const char* behaviour;
    std::string folder;  // under the temporary root
    bool program;        // an executable target, else a document
    std::string exec;    // the expected Exec line, "@" for the root
};

// Runs the validator of the desktop's entry format on a file; its output goes into the failure.
bool Validates(const std::string& path, std::string& output) {
    // desktop-file-validate runs through the shell with the path in single quotes and stderr
    // merged into the captured text.
    FILE* pipe = ::popen(("desktop-file-validate '" + path + "' 2>&1").c_str(), "r");
    if (pipe == nullptr) return false;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
    // Only an exit status of 0 counts as valid; a failed popen gives false with no output.
    return ::pclose(pipe) == 0;
}

// Quoting as traced by the rows: a blank, quote, dollar or backquote puts the argument in double
// quotes. A quote, dollar or backquote inside them gets a backslash, which the entry's string
// escaping then doubles, so q"uote becomes "@/q\\"uote/prog". A percent is doubled to %% whether
// quoted or not.
TEST(DesktopEntries, AwkwardPathsAreQuotedAndValidate) {
    const EntryCase cases[] = {
        {"plain path", "plain", true, "Exec=@/plain/prog"},
        {"blank", "with blank", true, "Exec=\"@/with blank/prog\""},
        {"double quote", "q\"uote", true, "Exec=\"@/q\\\\\"uote/prog\""},
        {"dollar", "cash$HOME", true, "Exec=\"@/cash\\\\$HOME/prog\""},
        {"backquote", "back`tick", true, "Exec=\"@/back\\\\`tick/prog\""},
        {"percent", "100%", true, "Exec=@/100%%/prog"},
        {"percent with blank", "50 %u", true, "Exec=\"@/50 %%u/prog\""},
        {"document opens with xdg-open", "docs", false, "Exec=xdg-open @/docs/prog"},
    };
    TempFolder root;
    for (const EntryCase& c : cases) {
        SCOPED_TRACE(c.behaviour);
        const fs::path folder = root.Path() / c.folder;
        fs::create_directories(folder);
        root.Write(c.folder + "/prog", "x");
        // Only program rows are made executable; the document row expects the entry to open its
        // target with xdg-open instead.
        if (c.program) fs::permissions(folder / "prog", fs::perms::owner_all);
        // The fields are target, name, icon and working folder, as the Path and Icon lines of the
        // next test show.
        const platform::ShellLink link{(folder / "prog").string(), "Ulmero1DEMO", (folder / "rel_top2.ico").string(),
                                       folder.string()};
        const std::string text = platform::DesktopEntryText(link);
        // Searching with a newline on each side checks a whole line, not a prefix of a longer one.
        EXPECT_NE(text.find("\n" + Home(c.exec, root.Path().string()) + "\n"), std::string::npos) << text;
        EXPECT_NE(text.find("\nName=Ulmero1DEMO\n"), std::string::npos) << text;
        EXPECT_EQ(text.rfind("[Desktop Entry]\nType=Application\n", 0), 0u) << text;
        const std::string file = root.File("entry.desktop");
        // Every row writes the same entry file with mode 0644, replacing the one before it.
        ASSERT_TRUE(platform::SaveShellLink(link, file, 0644));
        std::string output;
        EXPECT_TRUE(Validates(file, output)) << output << text;
    }
}

// A leading blank in the working folder is written as \s; the icon path is written as given.
TEST(DesktopEntries, PathCarriesItsEscapes) {
    const platform::ShellLink link{"/opt/a b/prog", "KQ1manual", "/opt/icons/rel_top3.ico", " /lead"};
    const std::string text = platform::DesktopEntryText(link);
    EXPECT_NE(text.find("\nPath=\\s/lead\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nIcon=/opt/icons/rel_top3.ico\n"), std::string::npos) << text;
}

// Paths of this system never hold a backslash (the file layer takes it for a separator), but an
// argument that does is quoted by the same rule.
TEST(DesktopEntries, BackslashInAnArgumentIsEscapedInsideQuotes) {
    // A backslash is doubled inside quotes, and an empty argument becomes a pair of quotes so it
    // is not lost.
    EXPECT_EQ(platform::QuoteExecArgument("a\\b"), "\"a\\\\b\"");
    EXPECT_EQ(platform::QuoteExecArgument(""), "\"\"");
}

// Fixture with a home of its own and an executable prog in it, so shortcuts go to that home's
// default folders.
class ShortcutTest : public ::testing::Test {
protected:
    ShortcutTest() {
        env.Set("HOME", home.Path().string());
        env.Set("XDG_CONFIG_HOME", home.File(".config"));
        env.Set("XDG_DATA_HOME", std::nullopt);
        home.Write("prog", "x");
        fs::permissions(home.Path() / "prog", fs::perms::owner_all);
    }
    // Permission bits of a file; since st starts zeroed, a missing file gives 0.
    unsigned Mode(const std::string& path) const {
        struct stat st {};
        ::stat(path.c_str(), &st);
        return st.st_mode & 07777;
    }
    TempFolder home;
    Environment env;
};

// The menu shortcut lands in the named subfolder of the programs folder with mode 0644; the
// desktop shortcut gets 0755.
TEST_F(ShortcutTest, MenuShortcutLandsInItsSubfolderAndDesktopShortcutOnTheDesktop) {
    EXPECT_TRUE(CreateMenuShortcut(home.Dir(), home.File("prog"), "Ulmero1DEMO", home.File("i.ico"), "Olvix", 0));
    EXPECT_TRUE(CreateDesktopShortcut(home.Dir(), home.File("prog"), "Ulmero1DEMO", home.File("i.ico"), "", 0));
    const std::string menu = home.File(".local/share/applications/Olvix/Ulmero1DEMO.desktop");
    const std::string desktop = home.File("Desktop/Ulmero1DEMO.desktop");
    ASSERT_TRUE(fs::exists(menu));
    ASSERT_TRUE(fs::exists(desktop));
    EXPECT_EQ(Mode(menu), 0644u);
    EXPECT_EQ(Mode(desktop), 0755u);
    // All users have no desktop: the shortcut cannot be made there.
    EXPECT_FALSE(CreateDesktopShortcut(home.Dir(), home.File("prog"), "Ulmero1DEMO", home.File("i.ico"), "", 1));
}

// An existing shortcut of the same name is overwritten. The target page.html is not an executable
// file, so the entry opens it with xdg-open.
TEST_F(ShortcutTest, ExistingShortcutIsReplaced) {
    fs::create_directories(home.Path() / "Desktop");
    home.Write("Desktop/KQ1manual.desktop", "old");
    EXPECT_TRUE(CreateDesktopShortcut(home.Dir(), home.File("page.html"), "KQ1manual", home.File("i.ico"), "", 0));
    EXPECT_NE(home.Read("Desktop/KQ1manual.desktop").find("Exec=xdg-open "), std::string::npos);
}

// A plain file where the menu subfolder belongs makes the shortcut fail, and that file keeps its
// content.
TEST_F(ShortcutTest, SubfolderThatCannotBeCreatedGivesFalseAndNoFile) {
    fs::create_directories(home.Path() / ".local/share/applications");
    home.Write(".local/share/applications/Olvix", "a file in the folder's place");
    EXPECT_FALSE(CreateMenuShortcut(home.Dir(), home.File("prog"), "Ulmero1DEMO", home.File("i.ico"), "Olvix", 0));
    EXPECT_EQ(home.Read(".local/share/applications/Olvix"), "a file in the folder's place");
}

}  // namespace
