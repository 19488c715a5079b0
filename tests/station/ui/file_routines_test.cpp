// Appending to files, file sizes and reading header texts out of an open file.
#include <gtest/gtest.h>

#include <string>

#include "platform/files.h"
#include "station/file_helpers.h"
#include "station/log.h"
#include "tests/common/temp_folder.h"
#include "tests/station/ui/ui_test_support.h"

namespace {

// The text ReadBlockText returns in place of a block when the read fails; the box shows the same
// text with one space on each side.
const std::string ReadErrorText = "Ошибка при чтении данных";

// An open handle on a file with the given bytes, closed at the end of the test.
class OpenFile {
public:
    // Writes the bytes to block.bin and opens it read-only, so each case in a loop reuses the same
    // file name in the one folder.
    OpenFile(const TempFolder& folder, const std::string& bytes) {
        folder.Write("block.bin", bytes);
        handle = platform::FileOpen(folder.File("block.bin"), platform::ReadOnly);
    }
    // The handle closes when the object leaves scope, so each loop pass closes its file before the
    // next pass writes block.bin again.
    ~OpenFile() { platform::FileClose(handle); }
    int handle;
};

TEST(ReadBlockText, ReadsTheBlockAtTheOffsetUpToTheFirstZeroByte) {
    TempFolder folder;
    struct Case {
        const char* name;
        std::string bytes;
        int64_t offset;
        int count;
        std::string want;
    };
    // A read keeps only the bytes before the first zero byte: "ab\0cd" read from 0 for 5 gives
    // "ab", and a leading zero gives empty text. Bytes above 127 are kept as they are.
    const Case cases[] = {
        {"block at the start", "HelloWorld", 0, 5, "Hello"},
        {"block ending at the file's end", "HelloWorld", 5, 5, "World"},
        {"zero byte cuts the text", std::string("ab\0cd", 5), 0, 5, "ab"},
        {"zero byte first gives empty text", std::string("\0abc", 4), 0, 4, ""},
        {"a full 1000-byte block without zero", std::string(1000, 'A'), 0, 1000, std::string(1000, 'A')},
        {"bytes above ASCII pass", "\xC0\xE1\xE2", 0, 3, "\xC0\xE1\xE2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made before the read so that any message box the read shows is recorded; a read that
        // stays inside the file must show none.
        MessageRecorder boxes;
        OpenFile file(folder, c.bytes);
        EXPECT_EQ(ReadBlockText(file.handle, c.offset, c.count), c.want);
        EXPECT_TRUE(boxes.Boxes().empty());
    }
}

TEST(ReadBlockText, ShortFileShowsTheFileErrorBoxAndGivesTheErrorText) {
    TempFolder folder;
    struct Case {
        const char* name;
        int64_t offset;
        int count;
    };
    // Every case needs a byte past the 10-byte file: offset 8 with count 5 needs bytes 8 to 12,
    // and offset 10 with count 1 needs byte 10.
    for (const Case& c : {Case{"offset beyond the end", 20, 5}, Case{"block runs past the end", 8, 5},
                          Case{"offset at the end", 10, 1}}) {
        SCOPED_TRACE(c.name);
        MessageRecorder boxes;
        OpenFile file(folder, "HelloWorld");
        EXPECT_EQ(ReadBlockText(file.handle, c.offset, c.count), ReadErrorText);
        const auto shown = boxes.Boxes();
        // A failed read shows exactly one box, with OK and Cancel, and returns the error text
        // instead of any partial block.
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, " Ошибка при чтении данных ");
        EXPECT_EQ(shown[0].caption, "File Error");
        EXPECT_EQ(shown[0].buttons, platform::MsgButtons::OkCancel);
    }
}

TEST(ReadBlockText, NegativeOffsetReadsAtTheCurrentPosition) {
    TempFolder folder;
    MessageRecorder boxes;
    OpenFile file(folder, "HelloWorld");
    // From position 3, offset -1 reads bytes 3 to 6 ("loWo"); the second read goes on from byte 7
    // ("rld"), so each read leaves the position after its last byte.
    platform::FileSeek(file.handle, 3, 0);
    EXPECT_EQ(ReadBlockText(file.handle, -1, 4), "loWo");
    EXPECT_EQ(ReadBlockText(file.handle, -1, 3), "rld");
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST(ReadBlockText, CountAboveTheBufferNeverOverrunsIt) {
    TempFolder folder;
    MessageRecorder boxes;
    std::string bytes;
    for (int i = 0; i < 3000; ++i) bytes += static_cast<char>('a' + i % 26);
    OpenFile file(folder, bytes);
    // 2500 bytes asked of a 3000-byte file: the text must come back at most 1000 bytes long and
    // equal to the file's start.
    const std::string text = ReadBlockText(file.handle, 0, 2500);
    EXPECT_LE(text.size(), 1000u);
    EXPECT_EQ(text, bytes.substr(0, text.size()));
}

TEST(AppendTextToFile, AppendsToAnExistingFileAndGivesItsNewSize) {
    TempFolder folder;
    MessageRecorder boxes;
    folder.Write("log.txt", "abc");
    // The result is the size after the append: 3 bytes already there plus 6 gives 9, and one more
    // gives 10.
    EXPECT_EQ(AppendTextToFile(folder.File("log.txt"), "defg\r\n"), 9);
    EXPECT_EQ(AppendTextToFile(folder.File("log.txt"), "h"), 10);
    EXPECT_EQ(folder.Read("log.txt"), "abcdefg\r\nh");
    EXPECT_EQ(FileSizeOf(folder.File("log.txt")), 10);
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST(AppendTextToFile, MissingFileIsNotCreatedAndShowsTheOpenErrorBox) {
    TempFolder folder;
    MessageRecorder boxes;
    const std::string name = folder.File("absent.log");
    // -100 is what both the append and the size give for a file that cannot be opened; the append
    // does not create the file, and two boxes show, each ending with its name.
    EXPECT_EQ(AppendTextToFile(name, "line\r\n"), -100);
    EXPECT_FALSE(folder.Exists("absent.log"));
    EXPECT_EQ(FileSizeOf(name), -100);
    const auto shown = boxes.Boxes();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text, "Ошибка открытия файла " + name);
    EXPECT_EQ(shown[1].text, "File open error   " + name);
}

}  // namespace
