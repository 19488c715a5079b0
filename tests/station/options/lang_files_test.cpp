// The station's shipped language files against the text numbers the station asks for.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>

#include "common/lang_loader.h"
#include "tests/common/message_recorder.h"

namespace {

namespace fs = std::filesystem;

// Numbers the station fetches through tables or computed arguments rather than a literal
// GetWrd(n, ...) call: the caption table, the info panels' titles and texts, the option tabs.
const std::set<int> IndirectNumbers = [] {
    // These numbers are built once by an immediately invoked lambda: the listed ones plus the
    // ranges 25 to 63 and 157 to 162. They are merged with the scanned numbers before checking.
    std::set<int> numbers = {1, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13, 14, 15, 18, 19, 20, 21, 22, 23, 24, 146};
    for (int n = 25; n <= 63; ++n) numbers.insert(n);
    for (int n = 157; n <= 162; ++n) numbers.insert(n);
    return numbers;
}();

// These are indexed by language minus one, in the order of FileName[1] to FileName[3]. A number
// the station asks for must not resolve to its language's placeholder text.
const char* const ReservedTexts[] = {"(reserved)", "(резерв)", "(reserviert)"};

// A file that cannot be opened yields an empty string, so it adds no numbers.
std::string ReadSource(const fs::path& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Every regex passed here has the digits in group 1, which stoi converts.
void CollectLiteralArguments(const std::string& text, const std::regex& call, std::set<int>& numbers) {
    for (std::sregex_iterator it(text.begin(), text.end(), call), end; it != end; ++it)
        numbers.insert(std::stoi((*it)[1].str()));
}

// Every literal number the station's sources pass to GetWrd, directly or through a one-line
// helper of the form  std::string Name(int n) { return ...GetWrd(n, ...); }  in the same file.
std::set<int> NumbersInSources(const fs::path& root) {
    std::set<int> numbers;
    // Only a literal first argument matches, so GetWrd(n, ...) with a variable is skipped.
    const std::regex direct(R"(GetWrd\s*\(\s*(\d+)\s*,)");
    // Group 1 is the helper's name and group 2 its parameter. The backreference \2 makes GetWrd's
    // first argument be that same parameter. The character class allows a prefix such as
    // LangLoader-> before GetWrd.
    const std::regex helper(R"(std::string\s+(\w+)\s*\(\s*int\s+(\w+)\s*\)\s*\{\s*return\s+[\w>.\-]*GetWrd\s*\(\s*\2\s*,)");
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const auto ext = entry.path().extension();
        if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
        const std::string text = ReadSource(entry.path());
        CollectLiteralArguments(text, direct, numbers);
        for (std::sregex_iterator it(text.begin(), text.end(), helper), end; it != end; ++it) {
            // The \b keeps a longer name that ends in the helper's name from counting. Only calls
            // in the same file are searched. In the sample, Text(23) and Text( 7 ) give 23 and 7,
            // while the definition Text(int n) has no digits and is not matched.
            const std::regex viaHelper("\\b" + (*it)[1].str() + R"(\s*\(\s*(\d+)\s*\))");
            CollectLiteralArguments(text, viaHelper, numbers);
        }
    }
    return numbers;
}

class StationLanguageFiles : public ::testing::Test {
protected:
    // The bare file names are resolved from the current directory, so SetUp moves to the program
    // folder and TearDown moves back.
    void SetUp() override {
        previous_ = fs::current_path();
        fs::current_path(RELAY_PROGRAM_DIR);
        loader.FileName[1] = "KQ_en.txt";
        loader.FileName[2] = "KQ_ru.txt";
        loader.FileName[3] = "KQ_lo.txt";
        result = loader.LoadFiles();
    }
    void TearDown() override { fs::current_path(previous_); }

    MessageRecorder boxes;
    TLangLoader loader;
    // It stays -1 until LoadFiles runs; 0 is the value the first test expects on success.
    int result = -1;

private:
    fs::path previous_;
};

TEST_F(StationLanguageFiles, AllThreeLoadNextToTheProgram) {
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(boxes.Texts().empty());
    EXPECT_EQ(loader.GetWrd(1, 1), "English");
    EXPECT_EQ(loader.GetWrd(1, 2), "Русский");
    EXPECT_NE(loader.GetWrd(1, 3), loader.GetWrd(1, 1));
    // Equal line counts mean every number that exists in one language exists in the other two.
    EXPECT_EQ(loader.LineCount[1], loader.LineCount[2]);
    EXPECT_EQ(loader.LineCount[1], loader.LineCount[3]);
}

TEST(StationTextNumbers, ScannerFindsDirectCallsAndHelpers) {
    // The scanner itself, on a sample shaped like the station's own code.
    const fs::path dir = fs::temp_directory_path() / "relay-scan-sample";
    fs::create_directories(dir);
    std::ofstream(dir / "sample.cpp") << "std::string Text(int n) { return LangLoader->GetWrd(n, LangLoader->Choosed); }\n"
                                         "void f() { Show(Text(23), Text( 7 )); g(LangLoader->GetWrd(63, 1)); SetText(99); }\n";
    // SetText(99) is not GetWrd and not a helper, so 99 is missing from the expected set.
    const std::set<int> found = NumbersInSources(dir);
    fs::remove_all(dir);
    EXPECT_EQ(found, (std::set<int>{7, 23, 63}));
}

TEST_F(StationLanguageFiles, EveryNumberTheStationAsksForHasARealText) {
    std::set<int> numbers = NumbersInSources(RELAY_STATION_SOURCE_DIR);
    numbers.insert(IndirectNumbers.begin(), IndirectNumbers.end());
    for (int n : numbers) {
        for (int L = 1; L <= 3; ++L) {
            const std::string text = loader.GetWrd(n, L);
            // "GetWrd error" is what GetWrd gives for a number outside the file, as this check
            // expects.
            EXPECT_NE(text, "GetWrd error") << "text " << n << " of language " << L;
            EXPECT_FALSE(text.empty()) << "text " << n << " of language " << L;
            EXPECT_NE(text, ReservedTexts[L - 1]) << "text " << n << " of language " << L;
        }
    }
}

TEST_F(StationLanguageFiles, LinesAreSingleLinesOfText) {
    for (int L = 1; L <= 3; ++L) {
        for (int n = 1; n <= loader.LineCount[L]; ++n) {
            const std::string text = loader.GetWrd(n, L);
            EXPECT_FALSE(text.empty()) << "text " << n << " of language " << L;
            // The c >= 0 check matters because char may be signed. In that case the bytes of
            // multi-byte texts such as the Russian ones are negative and are not counted, so only
            // control bytes below 0x20, such as a stray CR or tab, fail the check.
            for (char c : text) EXPECT_FALSE(c >= 0 && c < 0x20) << "text " << n << " of language " << L;
        }
    }
}

}  // namespace
