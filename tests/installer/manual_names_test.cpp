// The manual names the station's controls as the window shows them: every name marked as a control
// in a manual page is a text of the language file of that page's language, and both pages name the
// same controls.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>

#include "common/text_file.h"

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A caption as read: runs of blanks as one, without the menu's bars, the edges' blanks or a
// trailing colon.
std::string Normal(const std::string& text) {
    std::string out;
    for (char c : text) {
        const bool blank = c == ' ' || c == '\t' || c == '\n' || c == '\r';
        if (blank && (out.empty() || out.back() == ' ')) continue;
        out.push_back(blank ? ' ' : c);
    }
    while (!out.empty() && (out.back() == ' ' || out.back() == '|' || out.back() == ':')) out.pop_back();
    size_t start = 0;
    while (start < out.size() && (out[start] == ' ' || out[start] == '|')) ++start;
    return out.substr(start);
}

// Text number of each caption of a language file.
std::map<std::string, int> Captions(const fs::path& file) {
    std::map<std::string, int> numbers;
    const auto lines = SplitTextLines(ReadAll(file));
    for (size_t i = 0; i < lines.size(); ++i) numbers.emplace(Normal(lines[i]), static_cast<int>(i) + 1);
    return numbers;
}

// The numbers of the texts the page marks as controls; a name the file does not hold fails.
std::set<int> NamedControls(const fs::path& page, const fs::path& language) {
    const std::map<std::string, int> captions = Captions(language);
    const std::string html = ReadAll(page);
    const std::regex marked("<span class=\"ctl\">([^<]*)</span>");
    std::set<int> numbers;
    for (auto it = std::sregex_iterator(html.begin(), html.end(), marked); it != std::sregex_iterator(); ++it) {
        const std::string name = Normal((*it)[1].str());
        const auto found = captions.find(name);
        EXPECT_NE(found, captions.end()) << page.filename() << " names \"" << name << "\", which "
                                         << language.filename() << " does not hold";
        if (found != captions.end()) numbers.insert(found->second);
    }
    return numbers;
}

TEST(ManualControlNames, EachPageUsesItsWindowsLanguageFileAndBothNameTheSameControls) {
    const fs::path manual = fs::path(INSTALLER_SOURCE_DIR) / "manual";
    const fs::path lang = STATION_LANG_DIR;
    const std::set<int> english = NamedControls(manual / "KQ1manual_en.html", lang / "KQ_en.txt");
    const std::set<int> russian = NamedControls(manual / "KQ1manual.html", lang / "KQ_ru.txt");
    EXPECT_GE(english.size(), 20u) << "the pages mark their control names";
    EXPECT_EQ(english, russian);
    // Names the Russian window shows in Russian are not left in English on the Russian page.
    const std::string russianPage = ReadAll(manual / "KQ1manual.html");
    const auto englishLines = SplitTextLines(ReadAll(lang / "KQ_en.txt"));
    const auto russianLines = SplitTextLines(ReadAll(lang / "KQ_ru.txt"));
    for (int n : english) {
        const std::string en = Normal(englishLines.at(static_cast<size_t>(n) - 1));
        if (en == Normal(russianLines.at(static_cast<size_t>(n) - 1))) continue;
        for (const std::string& quoted : {"&laquo;" + en + "&raquo;", "<b>" + en + "</b>", ">" + en + "<"})
            EXPECT_EQ(russianPage.find(quoted), std::string::npos) << "the Russian page says " << quoted;
    }
}

}  // namespace
