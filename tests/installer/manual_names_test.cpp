// The manual names the station's controls as the window shows them: every name a manual page shows
// as a control (marked, or in bold) is a caption of the real window in that page's language, or a
// text of the language file that window uses, and both pages name the same controls.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QTabWidget>
#include <QTableWidget>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "common/lang_loader.h"
#include "common/text_file.h"
#include "station/log.h"
#include "station/ui/lang_captions.h"
#include "tests/station/ui/station_window.h"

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

// A caption as the manual may name it: also without the range and default it ends with, as
// "Jitter buffers" for "Jitter  buffers [2-30] (4)".
std::string Short(const std::string& text) {
    std::string out = Normal(text);
    for (;;) {
        const char close = out.empty() ? '\0' : out.back();
        const char open = close == ')' ? '(' : close == ']' ? '[' : '\0';
        const size_t at = open == '\0' ? std::string::npos : out.rfind(open);
        if (at == std::string::npos || at == 0) return out;
        out = Normal(out.substr(0, at));
    }
}

// What a name stands for: the window's controls that show it, or else the file's text number.
using Meaning = std::string;
struct Names {
    std::map<std::string, std::set<Meaning>> whole, shortened;
    // The caption's meaning: by its whole words first, so that "Manual" is not "Manual (F1)".
    const std::set<Meaning>* Find(const std::string& name) const {
        for (const auto* names : {&whole, &shortened}) {
            const auto found = names->find(name);
            if (found != names->end()) return &found->second;
        }
        return nullptr;
    }
};

void Add(Names& names, const std::string& caption, const Meaning& meaning) {
    if (Normal(caption).empty()) return;
    names.whole[Normal(caption)].insert(meaning);
    names.shortened[Short(caption)].insert(meaning);
}

// Every caption of the window and what shows it: labels, buttons, boxes, frames, tabs, menus and
// the grid's cells. The window is built by one code for every language, so a control's place in
// it names it alike in each.
Names WindowCaptions(const TForm1& form) {
    Names names;
    int index = 0;
    for (const QObject* object : form.findChildren<QObject*>()) {
        const std::string id = object->objectName().toStdString() + "#" + std::to_string(index++);
        if (const auto* label = qobject_cast<const QLabel*>(object)) Add(names, label->text().toStdString(), id);
        if (const auto* button = qobject_cast<const QAbstractButton*>(object)) Add(names, button->text().toStdString(), id);
        if (const auto* group = qobject_cast<const QGroupBox*>(object)) Add(names, group->title().toStdString(), id);
        if (const auto* action = qobject_cast<const QAction*>(object)) Add(names, action->text().toStdString(), id);
        if (const auto* tabs = qobject_cast<const QTabWidget*>(object))
            for (int i = 0; i < tabs->count(); ++i) Add(names, tabs->tabText(i).toStdString(), id + " tab " + std::to_string(i));
        if (const auto* grid = qobject_cast<const QTableWidget*>(object))
            for (int row = 0; row < grid->rowCount(); ++row)
                for (int col = 0; col < grid->columnCount(); ++col)
                    if (const QTableWidgetItem* cell = grid->item(row, col))
                        Add(names, cell->text().toStdString(), id + " cell " + std::to_string(row) + "," + std::to_string(col));
    }
    return names;
}

// The texts of a language file, by number, for what the window shows only at times (the info
// panel's lines, the menu's items in their own words).
Names FileTexts(const fs::path& file) {
    Names names;
    const auto lines = SplitTextLines(DecodeTextBytes(ReadAll(file)));
    for (size_t i = 0; i < lines.size(); ++i) Add(names, lines[i], "text " + std::to_string(i + 1));
    return names;
}

// The names a page shows as controls: each marked one and each bold one, inner tags dropped.
std::vector<std::string> ShownNames(const std::string& html) {
    std::vector<std::string> names;
    for (const char* pattern : {"<span class=\"ctl\">([^<]*)</span>", "<b>(.*?)</b>"}) {
        const std::regex shown(pattern);
        for (auto it = std::sregex_iterator(html.begin(), html.end(), shown); it != std::sregex_iterator(); ++it)
            names.push_back(Normal(std::regex_replace((*it)[1].str(), std::regex("<[^>]*>"), "")));
    }
    return names;
}

class ManualControlNames : public StationWindow {
protected:
    // The window's captions in the language, as the station applies them.
    Names Captions(int language) {
        LangLoader->Choosed = language;
        EXPECT_EQ(ApplyLangCaptions(), 0);
        return WindowCaptions(*form);
    }

    // What each name of the page stands for; a name neither the window nor its file holds fails.
    std::map<std::string, std::set<Meaning>> Resolve(const char* page, int language) {
        const Names window = Captions(language);
        const Names file = FileTexts(fs::path(STATION_LANG_DIR) / (language == 2 ? "KQ_ru.txt" : "KQ_en.txt"));
        std::map<std::string, std::set<Meaning>> resolved;
        for (const std::string& name : ShownNames(ReadAll(fs::path(INSTALLER_SOURCE_DIR) / "manual" / page))) {
            const std::set<Meaning>* shown = window.Find(name);
            if (shown == nullptr) shown = file.Find(name);
            if (shown != nullptr) resolved[name] = *shown;
            else ADD_FAILURE() << page << " names \"" << name << "\", which its window does not show";
        }
        return resolved;
    }
};

TEST_F(ManualControlNames, EachPageNamesWhatItsWindowShowsAndBothNameTheSameControls) {
    const auto english = Resolve("KQ1manual_en.html", 1);
    const auto russian = Resolve("KQ1manual.html", 2);
    EXPECT_GE(english.size(), 40u) << "the pages show their control names";
    // Each control one page names, the other names too.
    const auto named = [](const std::map<std::string, std::set<Meaning>>& page) {
        std::map<std::set<Meaning>, std::string> controls;
        for (const auto& [name, meaning] : page) controls[meaning] = name;
        return controls;
    };
    const auto englishControls = named(english);
    const auto russianControls = named(russian);
    for (const auto& [meaning, name] : englishControls)
        EXPECT_EQ(russianControls.count(meaning), 1u) << "only the English page names \"" << name << "\"";
    for (const auto& [meaning, name] : russianControls)
        EXPECT_EQ(englishControls.count(meaning), 1u) << "only the Russian page names \"" << name << "\"";
}

// The pages' logs section says what the station does with its logs: each start begins its part
// with the station's own start line, and a start in the same minute adds to that minute's pair.
TEST(ManualLogs, EachPageSaysAStartInTheSameMinuteAddsToThatMinutesPair) {
    const std::pair<const char*, const char*> pages[] = {{"KQ1manual_en.html", "a start in the same minute"},
                                                         {"KQ1manual.html", "запуск в ту же минуту"}};
    for (const auto& [page, sameMinute] : pages) {
        SCOPED_TRACE(page);
        const std::string text = ReadAll(fs::path(INSTALLER_SOURCE_DIR) / "manual" / page);
        const size_t from = text.find("<h2 id=\"logs\">");
        ASSERT_NE(from, std::string::npos);
        const std::string section = Normal(text.substr(from, text.find("<h2", from + 1) - from));
        EXPECT_NE(section.find(StartLine), std::string::npos) << section;
        EXPECT_NE(section.find(sameMinute), std::string::npos) << section;
    }
}

TEST(ManualNameForms, ACaptionIsNamedWithoutItsRangeDefaultBlanksOrColon) {
    const std::pair<const char*, const char*> cases[] = {
        {"Jitter  buffers [2-30] (4)", "Jitter buffers"},
        {"PTT  OFF  Timer [minutes] (1)", "PTT OFF Timer"},
        {"Port 1 (5080) :", "Port 1"},
        {"|  Network", "Network"},
        {"(reserved)", "(reserved)"},
        {"Input device:", "Input device"},
    };
    for (const auto& [caption, named] : cases) EXPECT_EQ(Short(caption), named) << caption;
    EXPECT_EQ(Normal("VOX (voice)"), "VOX (voice)");
}

}  // namespace
