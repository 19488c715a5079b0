// The installer's small file routines: the folder write test, the copy, the path split and the
// deletion by mask.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "installer/archive.h"
#include "installer/file_ops.h"
#include "tests/common/temp_folder.h"
#include "tests/installer/installer_test_support.h"
#include "tests/station/options/unprivileged_run.h"

namespace {

namespace fs = std::filesystem;

// TestDirWrite returns 0 on a writable folder and leaves the folder as it was. The folder
// afterwards lists only the file put there first, and that file keeps its bytes, so whatever the
// routine writes to probe the folder must be gone and must not replace a file named Testfile.txt.
TEST(TestDirWrite, LeavesAWritableFolderAsItWasAndNeverTouchesAFileThere) {
    TempFolder folder;
    folder.Write("Testfile.txt", "someone's notes");
    EXPECT_EQ(TestDirWrite(folder.Path().string()), 0);
    EXPECT_EQ(TreeOf(folder.Path()), std::set<std::string>{"Testfile.txt"});
    EXPECT_EQ(folder.Read("Testfile.txt"), "someone's notes");
}

// Three inputs must each give -300: a folder that does not exist, an empty string (which must not
// fall back to the root folder) and a folder whose owner may not write to it. The last runs
// without privileges, because a privileged user writes regardless of the mode bits.
TEST(TestDirWrite, FolderThatCannotTakeTheFileGivesMinus300) {
    TempFolder folder;
    EXPECT_EQ(TestDirWrite((folder.Path() / "missing").string()), -300);
    EXPECT_EQ(TestDirWrite(""), -300) << "no folder must not mean the root folder";
    // The lambda's 0 or 1 becomes the optional's value. An empty optional means the drop to an
    // unprivileged user failed, and the test then skips instead of failing.
    const auto code = RunUnprivileged([&] {
        TempFolder locked;
        // With only read and execute for the owner, the folder can be listed and entered, but no
        // entry can be created in it.
        fs::permissions(locked.Path(), fs::perms::owner_read | fs::perms::owner_exec);
        return TestDirWrite(locked.Path().string()) == -300 ? 0 : 1;
    });
    if (!code) GTEST_SKIP() << "cannot drop to an unprivileged user";
    EXPECT_EQ(*code, 0);
}

// Extracting into an existing install folder that may not be written gives -300 and exactly one
// box, which names the folder and the system's EACCES text. Both conditions are folded into the
// child's 0 or 1.
TEST(ExtractArchiveUnprivileged, ReadOnlyInstallFolderIsRefused) {
    const auto code = RunUnprivileged([] {
        TempFolder root;
        // One entry is enough, since what is checked here is the folder, not the archive's
        // contents.
        root.Write("KQdemo.ar", Entry("KQ_en.txt", "x"));
        fs::create_directories(root.Path() / "KQDEMO");
        fs::permissions(root.Path() / "KQDEMO", fs::perms::owner_read | fs::perms::owner_exec);
        // Created before the call, so that it collects every box the call shows; Texts() reads
        // them back afterwards.
        BoxScript boxes;
        const int result = ExtractArchive(root.File("KQdemo.ar"), root.File("KQDEMO"));
        const bool box = boxes.Texts() == std::vector<std::string>{"Cannot access directory " + root.File("KQDEMO") +
                                                                   " : " + std::strerror(EACCES)};
        return result == -300 && box ? 0 : 1;
    });
    if (!code) GTEST_SKIP() << "cannot drop to an unprivileged user";
    EXPECT_EQ(*code, 0);
}

// A missing source gives -100, shows no box at all and leaves no destination file behind.
TEST(CopyOneFile, MissingSourceIsMinus100WithoutABox) {
    TempFolder folder;
    BoxScript boxes;
    EXPECT_EQ(CopyOneFile(folder.File("none.html"), folder.File("copy.html")), -100);
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_FALSE(folder.Exists("copy.html"));
}

// The destination is a symbolic link to another file. The copy must replace the link itself with a
// regular file holding the source's bytes, and the link's target must keep its content.
TEST(CopyOneFile, ReplacesTheDestinationAndNeverWritesThroughALink) {
    TempFolder folder;
    folder.Write("page.html", "<p>new</p>");
    folder.Write("victim.txt", "intact");
    fs::create_symlink(folder.Path() / "victim.txt", folder.Path() / "copy.html");
    BoxScript boxes;
    EXPECT_EQ(CopyOneFile(folder.File("page.html"), folder.File("copy.html")), 0);
    EXPECT_EQ(folder.Read("copy.html"), "<p>new</p>");
    EXPECT_FALSE(fs::is_symlink(folder.Path() / "copy.html"));
    EXPECT_EQ(folder.Read("victim.txt"), "intact");
}

// An existing folder at the destination gives -3 and one box. The box text is matched exactly,
// including the two spaces after the label and EISDIR, the system's text for writing to a folder.
TEST(CopyOneFile, FolderAsDestinationIsAWriteError) {
    TempFolder folder;
    folder.Write("page.html", "x");
    fs::create_directory(folder.Path() / "dest");
    BoxScript boxes;
    EXPECT_EQ(CopyOneFile(folder.File("page.html"), folder.File("dest")), -3);
    EXPECT_EQ(boxes.Texts(),
              std::vector<std::string>{"File write error  " + folder.File("dest") + " : " + std::strerror(EISDIR)});
}

// The split comes after the last separator, which may be a backslash or a slash, and the separator
// stays with the folder part. For example, "docs\\sub/readme.txt" splits at the '/' into
// "docs\\sub/" and "readme.txt". No separator gives an empty folder; a trailing separator gives an
// empty name.
TEST(SplitPath, Table) {
    struct Row {
        const char* path;
        const char* folder;
        const char* name;
    } rows[] = {
        {"C:\\KQDEMO\\LOG\\*.*", "C:\\KQDEMO\\LOG\\", "*.*"},
        {"/usr/local/share/KQDEMO/*.*", "/usr/local/share/KQDEMO/", "*.*"},
        {"docs\\sub/readme.txt", "docs\\sub/", "readme.txt"},
        {"plain.txt", "", "plain.txt"},
        {"ends\\", "ends\\", ""},
    };
    for (const Row& row : rows) {
        // Puts the row's path into any failure message, so the failing row can be told from the
        // others.
        SCOPED_TRACE(row.path);
        const SplitPathResult parts = SplitPath(row.path);
        EXPECT_EQ(parts.folder, row.folder);
        EXPECT_EQ(parts.name, row.name);
    }
}

// With a backslash mask "*.*" over X, every plain file goes: one starting with a dot, one without
// an extension and a read-only one. The link goes, but its target outside X stays. The subfolder
// and its file stay, so the deletion does not go down into subfolders.
TEST(DeleteFilesByMask, DeletesFilesAndLinksButKeepsFoldersAndLinkTargets) {
    TempFolder root;
    fs::create_directories(root.Path() / "X" / "sub");
    root.Write("X/a.txt", "a");
    root.Write("X/.hidden", "h");
    root.Write("X/noext", "n");
    root.Write("X/sub/inner.txt", "i");
    root.Write("target.txt", "t");
    root.Write("X/readonly.txt", "r");
    // The file itself may not be written, but deleting it depends on the folder's permissions, so
    // it must still be deleted.
    fs::permissions(root.Path() / "X" / "readonly.txt", fs::perms::owner_read);
    fs::create_symlink(root.Path() / "target.txt", root.Path() / "X" / "link.txt");
    DeleteFilesByMask((root.Path() / "X").string() + "\\*.*");
    EXPECT_EQ(TreeOf(root.Path()),
              (std::set<std::string>{"X/", "X/sub/", "X/sub/inner.txt", "target.txt"}));
}

// LOG is a link to a real folder. A mask under LOG must leave the real folder's file in place, so
// a folder reached through a link is not entered. The mask uses '/' here, where the test before
// used '\\'.
TEST(DeleteFilesByMask, FolderThatIsALinkIsNotLookedInto) {
    TempFolder root;
    fs::create_directories(root.Path() / "real");
    root.Write("real/keep.txt", "k");
    fs::create_directory_symlink(root.Path() / "real", root.Path() / "LOG");
    DeleteFilesByMask(root.File("LOG") + "/*.*");
    EXPECT_EQ(root.Read("real/keep.txt"), "k");
}

}  // namespace
