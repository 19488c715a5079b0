// The archive unpacked into a fresh install folder: what lands there, with which mode, which box is
// shown, and that nothing appears anywhere else under the temporary root.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "installer/archive.h"
#include "tests/common/temp_folder.h"
#include "tests/installer/installer_test_support.h"

namespace {

namespace fs = std::filesystem;

// One row of the table: the behaviour, used as the trace label, the archive's bytes, the code
// ExtractArchive must return, the install folder's files afterwards and the boxes shown, in order.
// In the rows, 0 goes with a full unpacking, -100 with refused names, -2 with a broken entry and
// -400 with an empty file.
struct ExtractCase {
    const char* behaviour;
    std::string archive;                         // the bytes of "KQdemo.ar"
    int result;
    std::map<std::string, std::string> files;    // what the install folder holds afterwards
    std::vector<std::string> boxes;              // texts with "@" for the archive path
};

// The one entry name the installer gives mode 0755; every other file gets 0644.
const std::string Exe = "Ulmero099.exe";

std::vector<ExtractCase> Cases() {
    // This valid entry follows refused names, to show the unpacking goes on past them. It precedes
    // broken entries, to show that what was written before a read error stays.
    const std::string ok = Entry("KQ_en.txt", "english");
    return {
        {"folder part dropped", Entry("docs\\readme.txt", "r") + Entry("a/b/c.txt", "c"), 0,
         {{"readme.txt", "r"}, {"c.txt", "c"}}, {}},
        {"later duplicate wins", Entry("x.txt", "first") + Entry("sub\\x.txt", "second"), 0, {{"x.txt", "second"}}, {}},
        {"empty data gives an empty file", Entry("empty.txt", "") + ok, 0, {{"empty.txt", ""}, {"KQ_en.txt", "english"}}, {}},
        {"parent steps are cut off", Entry("../x", "1") + Entry("a\\..\\..\\y", "2") + Entry("/etc/z", "3"), 0,
         {{"x", "1"}, {"y", "2"}, {"z", "3"}}, {}},
        {"dot names refused, the rest written", Entry("..", "1") + Entry("a/.", "2") + Entry("dir\\", "3") + ok, -100,
         {{"KQ_en.txt", "english"}},
         {"File creation error   ..", "File creation error   .", "File creation error   "}},
        {"control and NUL bytes refused", Entry(std::string("a\x01" "b", 3), "1") + Entry(std::string("c\0d", 3), "2") + ok,
         -100, {{"KQ_en.txt", "english"}}, {"File creation error   a?b", "File creation error   c?d"}},
        {"name of 255 bytes is taken", Entry(std::string(251, 'n') + ".txt", "long"), 0,
         {{std::string(251, 'n') + ".txt", "long"}}, {}},
        {"name length 0 stops the unpacking", ok + LengthBytes(0) + LengthBytes(1) + "z", -2, {{"KQ_en.txt", "english"}},
         {"File read error   @"}},
        {"name length 256 stops the unpacking", ok + Entry(std::string(256, 'n'), "d"), -2, {{"KQ_en.txt", "english"}},
         {"File read error   @"}},
        {"data running past the end", ok + LengthBytes(3) + "abc" + LengthBytes(100) + "short", -2,
         {{"KQ_en.txt", "english"}}, {"File read error   @"}},
        {"negative data length", ok + LengthBytes(3) + "abc" + LengthBytes(0xFFFFFFFFu), -2, {{"KQ_en.txt", "english"}},
         {"File read error   @"}},
        {"entry cut inside its name", ok + LengthBytes(10) + "abc", -2, {{"KQ_en.txt", "english"}}, {"File read error   @"}},
        {"entry cut inside a length", ok + "\x05\x00", -2, {{"KQ_en.txt", "english"}}, {"File read error   @"}},
        {"empty archive", "", -400, {}, {"File is empty   @"}},
    };
}

// Each test gets a fresh temporary root, with the archive under DIST and the install folder two
// levels down under share, so anything written beside it shows up in the root's tree.
class ExtractArchiveTest : public ::testing::Test {
protected:
    TempFolder root;
    fs::path archive = root.Path() / "DIST" / "KQdemo.ar";
    fs::path target = root.Path() / "share" / "KQDEMO";

    void WriteArchive(const std::string& bytes) {
        fs::create_directories(archive.parent_path());
        root.Write("DIST/KQdemo.ar", bytes);
    }
    // Lists only the install folder's top level. directory_iterator throws on a missing folder, so
    // every row, the empty archive included, relies on the folder having been made.
    std::map<std::string, std::string> TargetFiles() const {
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::directory_iterator(target))
            files[entry.path().filename().string()] = root.Read("share/KQDEMO/" + entry.path().filename().string());
        return files;
    }
};

TEST_F(ExtractArchiveTest, Table) {
    for (const ExtractCase& c : Cases()) {
        SCOPED_TRACE(c.behaviour);
        // All rows share one fixture, so the install folder is removed before each row and every
        // row starts without it. The archive is simply overwritten.
        fs::remove_all(root.Path() / "share");
        WriteArchive(c.archive);
        // Made anew for each row, so its texts hold only the boxes of this extraction.
        BoxScript boxes;
        EXPECT_EQ(ExtractArchive(archive.string(), target.string()), c.result);
        std::vector<std::string> expected;
        for (std::string text : c.boxes) {
            // Only the first "@" is replaced; each expected text holds at most one.
            if (const size_t at = text.find('@'); at != std::string::npos) text.replace(at, 1, archive.string());
            expected.push_back(text);
        }
        EXPECT_EQ(boxes.Texts(), expected);
        EXPECT_EQ(TargetFiles(), c.files);
        // Nothing lands outside the install folder, no temporary file stays behind.
        std::set<std::string> tree = {"DIST/", "DIST/KQdemo.ar", "share/", "share/KQDEMO/"};
        for (const auto& [name, data] : c.files) tree.insert("share/KQDEMO/" + name);
        EXPECT_EQ(TreeOf(root.Path()), tree);
    }
}

TEST_F(ExtractArchiveTest, StationProgramRunsOtherFilesAreRead) {
    WriteArchive(Entry(Exe, "\x7f" "ELF") + Entry("icentr.dll", "lib") + Entry("KQ_en.txt", "t"));
    // A file there before with other modes gets the installed ones.
    fs::create_directories(target);
    root.Write("share/KQDEMO/KQ_en.txt", "old");
    // The old file starts at 0777 with other content; the assertions below show it ends at 0644
    // with the archive's content.
    fs::permissions(target / "KQ_en.txt", fs::perms::all);
    BoxScript boxes;
    ASSERT_EQ(ExtractArchive(archive.string(), target.string()), 0);
    const auto mode = [&](const char* name) {
        struct stat st {};
        ::stat((target / name).c_str(), &st);
        // Masks out the file type and keeps the permission, set-id and sticky bits, so 0755 is
        // compared exactly.
        return st.st_mode & 07777;
    };
    EXPECT_EQ(mode("Ulmero099.exe"), 0755u);
    EXPECT_EQ(mode("icentr.dll"), 0644u);
    EXPECT_EQ(mode("KQ_en.txt"), 0644u);
    EXPECT_EQ(root.Read("share/KQDEMO/KQ_en.txt"), "t");
}

TEST_F(ExtractArchiveTest, LinkInTheInstallFolderIsReplacedNotFollowed) {
    root.Write("outside.txt", "keep me");
    fs::create_directories(target);
    // The name in the install folder is a link to a file outside it; writing through the link
    // would change outside.txt.
    fs::create_symlink(root.Path() / "outside.txt", target / "KQ_en.txt");
    WriteArchive(Entry("KQ_en.txt", "new"));
    BoxScript boxes;
    ASSERT_EQ(ExtractArchive(archive.string(), target.string()), 0);
    EXPECT_EQ(root.Read("outside.txt"), "keep me");
    EXPECT_FALSE(fs::is_symlink(target / "KQ_en.txt"));
    EXPECT_EQ(root.Read("share/KQDEMO/KQ_en.txt"), "new");
}

TEST_F(ExtractArchiveTest, NameOfAFolderInTheInstallFolderIsACreationError) {
    fs::create_directories(target / "MANUAL");
    WriteArchive(Entry("MANUAL", "x") + Entry("KQ_ru.txt", "ru"));
    BoxScript boxes;
    // The failing entry does not stop the next one: KQ_ru.txt is still written and the folder is
    // left as it was.
    EXPECT_EQ(ExtractArchive(archive.string(), target.string()), -100);
    // The rename over a folder fails, and the box gives the system's reason.
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"File creation error   MANUAL : " + std::string(std::strerror(EISDIR))});
    EXPECT_EQ(root.Read("share/KQDEMO/KQ_ru.txt"), "ru");
    EXPECT_TRUE(fs::is_directory(target / "MANUAL"));
}

TEST_F(ExtractArchiveTest, MissingArchiveLeavesTheFolderUncreated) {
    BoxScript boxes;
    // The archive is looked for before any folder is made, so a missing archive leaves no share
    // folder behind.
    EXPECT_EQ(ExtractArchive(archive.string(), target.string()), -100);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"File open error! " + archive.string()});
    EXPECT_FALSE(fs::exists(root.Path() / "share"));
}

TEST_F(ExtractArchiveTest, InstallFolderThatIsALinkIsRefused) {
    fs::create_directories(root.Path() / "elsewhere");
    fs::create_directories(target.parent_path());
    // The install folder itself is a link to another folder. The result -300 and the empty
    // "elsewhere" show nothing is written through it.
    fs::create_directory_symlink(root.Path() / "elsewhere", target);
    WriteArchive(Entry("KQ_en.txt", "x"));
    BoxScript boxes;
    EXPECT_EQ(ExtractArchive(archive.string(), target.string()), -300);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Cannot access directory " + target.string() +
                                                      " : a symbolic link stands in its place; the installer "
                                                      "fills only a folder of its own"});
    EXPECT_TRUE(fs::is_empty(root.Path() / "elsewhere"));
}

}  // namespace
