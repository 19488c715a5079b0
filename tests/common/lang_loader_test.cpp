/*
 * Checks TLangLoader against language files written into a temporary folder, with every message
 * box it shows recorded and answered by a MessageRecorder. Each test points the loader at the T_
 * file names, writes the files it needs, calls LoadFiles and then reads back LoadResult, Loaded,
 * FirstLine, LineCount and GetWrd. Table rows drive the load outcomes and the byte decoding. A
 * row's expected result and messages also fix which languages GetWrd must refuse afterwards.
 */
#include "common/lang_loader.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/common/message_recorder.h"
#include "tests/common/temp_folder.h"

namespace {

// Indexed by language number 1 to 3 (EN, RU, LO), the same as FileName, Loaded and GetWrd; slot 0
// is never used as a language.
const char* const Names[4] = {"", "T_en.txt", "T_ru.txt", "T_lo.txt"};

// Replaces the constructor's default names, which the first test checks, with the T_ names the
// other tests write.
TLangLoader LoaderForTestFiles() {
    TLangLoader loader;
    for (int L = 1; L <= 3; ++L) loader.FileName[L] = Names[L];
    return loader;
}

// files[i] and loaded[i] belong to language i + 1. messages lists the box texts in the order
// shown.
struct LoadRow {
    const char* behaviour;
    std::optional<std::string> files[3];  // EN, RU, LO content; nullopt: file absent
    int result;
    std::vector<std::string> messages;
    bool loaded[3];
};

const LoadRow LoadRows[] = {
    {"all three present with a valid line 1",
     {"English\r\nOne\r\n", "Russian\r\nOdin\r\n", "Local\r\nEins\r\n"}, 0, {}, {true, true, true}},
    {"only RU missing",
     {"English\r\nOne\r\n", std::nullopt, "Local\r\nEins\r\n"}, 100,
     {"LoadFiles: RU file not exists!"}, {true, false, true}},
    {"no file present",
     {std::nullopt, std::nullopt, std::nullopt}, 301,
     {"LoadFiles: EN file not exists!", "LoadFiles: RU file not exists!", "LoadFiles: LO file not exists!"},
     {false, false, false}},
    {"line 1 \"0\" fails silently",
     {"English\r\nOne\r\n", "Russian\r\nOdin\r\n", "0\r\nEins\r\n"}, 200, {}, {true, true, false}},
    {"empty EN file is a load error",
     {"", "Russian\r\nOdin\r\n", "Local\r\nEins\r\n"}, 1,
     {"LoadFiles: EN file load error"}, {false, true, true}},
    {"a file of nothing but a byte-order mark is empty",
     {"English\r\n", "\xEF\xBB\xBF", "Local\r\n"}, 100,
     {"LoadFiles: RU file load error"}, {true, false, true}},
    {"empty line 1 fails silently",
     {"English\r\n", "\r\nOdin\r\n", "Local\r\n"}, 100, {}, {true, false, true}},
    {"EN and LO bad, RU good",
     {std::nullopt, "Russian\r\n", ""}, 201,
     {"LoadFiles: EN file not exists!", "LoadFiles: LO file load error"}, {false, true, false}},
};

TEST(LangLoader, ConstructorGivesDefaultNamesAndNothingLoaded) {
    TLangLoader loader;
    EXPECT_EQ(loader.FileName[1], "_en.txt");
    EXPECT_EQ(loader.FileName[2], "_ru.txt");
    EXPECT_EQ(loader.FileName[3], "_loc.txt");
    for (int L = 1; L <= 3; ++L) {
        EXPECT_EQ(loader.Loaded[L], 0);
        EXPECT_TRUE(loader.FirstLine[L].empty());
        EXPECT_EQ(loader.GetWrd(1, L), "GetWrd error");
    }
}

// Each row gets a fresh folder, recorder and loader, so no state carries over between rows. The
// returned code must also be the one left in LoadResult.
TEST(LangLoader, LoadResultsAndMessages) {
    for (const auto& row : LoadRows) {
        SCOPED_TRACE(row.behaviour);
        TempFolder folder(true);
        for (int i = 0; i < 3; ++i) {
            if (row.files[i]) folder.Write(Names[i + 1], *row.files[i]);
        }
        // Made before LoadFiles runs, so every box the load shows is captured and answered with OK
        // instead of waiting for a user.
        MessageRecorder boxes;
        TLangLoader loader = LoaderForTestFiles();
        EXPECT_EQ(loader.LoadFiles(), row.result);
        EXPECT_EQ(loader.LoadResult, row.result);
        EXPECT_EQ(boxes.Texts(), row.messages);
        for (int L = 1; L <= 3; ++L) {
            EXPECT_EQ(loader.Loaded[L] != 0, row.loaded[L - 1]) << "language " << L;
            // A language that is not loaded hands out nothing, not even its line 1.
            if (!row.loaded[L - 1]) {
                EXPECT_EQ(loader.GetWrd(1, L), "GetWrd error");
            }
        }
    }
}

// Covers CR LF, LF and a last line without an ending. A trailing line end adds no empty line:
// "English\r\nOne\r\nTwo\r\n" counts 3, and "Local" alone counts 1.
TEST(LangLoader, LoadedLanguageKeepsFirstLineAndLineCount) {
    TempFolder folder(true);
    folder.Write(Names[1], "English\r\nOne\r\nTwo\r\n");
    folder.Write(Names[2], "Russian\nOdin\n");
    folder.Write(Names[3], "Local");
    MessageRecorder boxes;
    TLangLoader loader = LoaderForTestFiles();
    ASSERT_EQ(loader.LoadFiles(), 0);
    EXPECT_EQ(loader.FirstLine[1], "English");
    EXPECT_EQ(loader.LineCount[1], 3);
    EXPECT_EQ(loader.LineCount[2], 2);
    EXPECT_EQ(loader.LineCount[3], 1);
    EXPECT_EQ(loader.GetWrd(2, 2), "Odin");
}

TEST(LangLoader, ReloadForgetsALanguageWhoseFileWentAway) {
    TempFolder folder(true);
    for (int L = 1; L <= 3; ++L) folder.Write(Names[L], "Name\r\nText\r\n");
    MessageRecorder boxes;
    TLangLoader loader = LoaderForTestFiles();
    ASSERT_EQ(loader.LoadFiles(), 0);
    ASSERT_EQ(loader.GetWrd(2, 2), "Text");

    std::filesystem::remove(folder.File(Names[2]));
    folder.Write(Names[3], "0\r\nText\r\n");
    EXPECT_EQ(loader.LoadFiles(), 300);
    EXPECT_EQ(loader.GetWrd(2, 2), "GetWrd error");
    EXPECT_EQ(loader.GetWrd(2, 3), "GetWrd error");
    EXPECT_EQ(loader.GetWrd(2, 1), "Text");
}

struct DecodeRow {
    const char* behaviour;
    std::string bytes;
    std::vector<std::string> lines;
};

const DecodeRow DecodeRows[] = {
    {"CR LF line ends", "Name\r\na\r\nb\r\n", {"Name", "a", "b"}},
    {"LF line ends", "Name\na\nb\n", {"Name", "a", "b"}},
    {"CR line ends", "Name\ra\rb\r", {"Name", "a", "b"}},
    {"mixed line ends, last line without one", "Name\r\na\nb\rc", {"Name", "a", "b", "c"}},
    {"empty lines in between count", "Name\r\n\r\nb\n\nd", {"Name", "", "b", "", "d"}},
    {"UTF-8 with a byte-order mark", "\xEF\xBB\xBFРусский\r\nДа\r\n", {"Русский", "Да"}},
    {"UTF-8 without a byte-order mark", "Ελληνικά\nΝαι\n", {"Ελληνικά", "Ναι"}},
    {"Windows-1251 Cyrillic", "\xD0\xF3\xF1\xF1\xEA\xE8\xE9\r\n\xC4\xE0 \xB8\xEB\xEA\xE0 \xB9\x31\r\n",
     {"Русский", "Да ёлка №1"}},
    {"Windows-1251 that happens to hold a UTF-8 lead byte", "Name\r\nCaf\xE9\r\n", {"Name", "Cafй"}},
    {"blanks are kept", "  Name \r\n a \r\n", {"  Name ", " a "}},
};

// Only EN's bytes vary. RU and LO get a valid one-line file so that LoadFiles returns 0 and any
// failure points at EN's decoding.
TEST(LangLoader, DecodesBytesAndSplitsLines) {
    for (const auto& row : DecodeRows) {
        SCOPED_TRACE(row.behaviour);
        TempFolder folder(true);
        folder.Write(Names[1], row.bytes);
        folder.Write(Names[2], "x\r\n");
        folder.Write(Names[3], "x\r\n");
        MessageRecorder boxes;
        TLangLoader loader = LoaderForTestFiles();
        ASSERT_EQ(loader.LoadFiles(), 0);
        ASSERT_EQ(loader.LineCount[1], static_cast<int>(row.lines.size()));
        EXPECT_EQ(loader.FirstLine[1], row.lines[0]);
        for (size_t i = 0; i < row.lines.size(); ++i)
            EXPECT_EQ(loader.GetWrd(static_cast<int>(i + 1), 1), row.lines[i]) << "line " << i + 1;
        // One line past the last one counts as out of range.
        EXPECT_EQ(loader.GetWrd(static_cast<int>(row.lines.size() + 1), 1), "GetWrd error");
    }
}

// Line n of every file holds "text n", so each expected value follows from n. Both n (1 to 162)
// and the language (1 to 3) are bounded, and anything outside either range gets "GetWrd error".
TEST(LangLoader, GetWrdBounds) {
    TempFolder folder(true);
    std::string text;
    for (int n = 1; n <= 162; ++n) text += "text " + std::to_string(n) + "\r\n";
    for (int L = 1; L <= 3; ++L) folder.Write(Names[L], text);
    MessageRecorder boxes;
    TLangLoader loader = LoaderForTestFiles();
    ASSERT_EQ(loader.LoadFiles(), 0);

    struct {
        int n, language;
        const char* expected;
    } const rows[] = {
        {1, 1, "text 1"},       {162, 3, "text 162"},      {163, 2, "GetWrd error"},
        {0, 1, "GetWrd error"}, {-1, 1, "GetWrd error"},   {5, 4, "GetWrd error"},
        {5, 0, "GetWrd error"}, {5, -2, "GetWrd error"},   {81, 2, "text 81"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(loader.GetWrd(row.n, row.language), row.expected) << row.n << ", " << row.language;
}

}  // namespace
