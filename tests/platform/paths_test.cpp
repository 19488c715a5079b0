// The design's backslash paths and their joins, as the station builds its file names.
#include <gtest/gtest.h>

#include "platform/files.h"

namespace {

TEST(Paths, NativePathTurnsBackslashesIntoSlashesAndCollapsesDoubledSeparators) {
    struct Case {
        const char* name;
        const char* design;
        const char* native;
    };
    // Every run of slashes and backslashes, in any mix, becomes one slash; a leading backslash
    // becomes the root, and a trailing run is kept as a single slash.
    const Case cases[] = {
        {"empty stays empty", "", ""},
        {"plain name", "KQ1.o", "KQ1.o"},
        {"relative log name", "LOG\\ITSLOG2403050907.log", "LOG/ITSLOG2403050907.log"},
        {"program folder and design page", "/opt/kq/\\MANUAL\\KQ1manual.html", "/opt/kq/MANUAL/KQ1manual.html"},
        {"doubled backslash", "a\\\\b", "a/b"},
        {"doubled slash", "/tmp//x", "/tmp/x"},
        {"mixed run of separators", "a/\\/\\b", "a/b"},
        {"leading backslash is the root", "\\KQ1.o", "/KQ1.o"},
        {"trailing separator kept once", "LOG\\\\", "LOG/"},
        {"other characters untouched", "a b.c-d_e", "a b.c-d_e"},
    };
    for (const Case& c : cases) {
        // The row name labels each failure, since the loop has no trace of its own.
        EXPECT_EQ(platform::NativePath(c.design), c.native) << c.name;
    }
}

TEST(Paths, JoinPathPutsOneSeparatorBetweenTheParts) {
    struct Case {
        const char* name;
        const char* first;
        const char* second;
        const char* joined;
    };
    // An empty part adds no separator, so "a\\b" joined with "" gives "a/b", not "a/b/"; a
    // trailing slash on the first part and a leading backslash on the second merge into one.
    const Case cases[] = {
        {"folder and name", "LOG", "ITSLOG.log", "LOG/ITSLOG.log"},
        {"folder with trailing slash", "/opt/kq/", "icentr.dll", "/opt/kq/icentr.dll"},
        {"design name with leading backslash", "/opt/kq/", "\\KQ1.o", "/opt/kq/KQ1.o"},
        {"backslashes in both parts", "C\\kq", "MANUAL\\KQ1manual.html", "C/kq/MANUAL/KQ1manual.html"},
        {"empty first part", "", "a\\b", "a/b"},
        {"empty second part", "a\\b", "", "a/b"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::JoinPath(c.first, c.second), c.joined) << c.name;
    }
}

}  // namespace
