/*
 * Loads a program's numbered texts for each language from its own file and hands them out by
 * number. LoadFiles clears the per-language flags, then calls LoadOne for languages 1 to 3 in
 * turn. LoadOne decides Loaded from the file's first line, and GetWrd serves lines only from
 * languages marked loaded. FileName must hold the wanted names before LoadFiles runs, as the
 * installer form sets its own.
 */
#include "common/lang_loader.h"

#include <exception>

#include "common/text_file.h"
#include "platform/files.h"
#include "platform/message_box.h"

namespace {

constexpr const char* LanguageTags[TLangLoader::LanguageCount + 1] = {"", "EN", "RU", "LO"};
// The weights differ enough that the sum tells which files failed: 101 means English and Russian
// were not loaded while the local file was.
constexpr int ResultWeights[TLangLoader::LanguageCount + 1] = {0, 1, 100, 200};

}  // namespace

TLangLoader::TLangLoader() {
    FileName[1] = "_en.txt";
    FileName[2] = "_ru.txt";
    FileName[3] = "_loc.txt";
}

int TLangLoader::LoadFiles() {
    LoadResult = 0;
    FileFound = 0;
    for (int L = 1; L <= LanguageCount; ++L) Loaded[L] = 0;

    for (int L = 1; L <= LanguageCount; ++L) {
        LoadOne(L, LanguageTags[L]);
        if (Loaded[L] == 0) LoadResult += ResultWeights[L];
    }
    return LoadResult;
}

void TLangLoader::LoadOne(int language, const char* tag) {
    const std::string prefix = std::string("LoadFiles: ") + tag;
    // Each call overwrites FileFound, so after LoadFiles it holds only the local file's test.
    FileFound = platform::FileExists(FileName[language]) ? 1 : 0;
    if (FileFound == 0) {
        platform::ShowMessage(prefix + " file not exists!");
        return;
    }
    try {
        std::string text;
        if (!ReadTextFile(FileName[language], text)) {
            platform::ShowMessage(prefix + " file load error");
            return;
        }
        Lines[language] = SplitTextLines(text);
        if (Lines[language].empty()) {
            platform::ShowMessage(prefix + " file load error");
            return;
        }
        const std::string& first = Lines[language].front();
        // A first line of exactly "0" leaves the language unloaded without a message, although its
        // lines stay in Lines and LineCount keeps its old value.
        if (first == "0") return;
        FirstLine[language] = first;
        // An empty first line also leaves Loaded at 0, while FirstLine and LineCount are still
        // set.
        if (!first.empty()) Loaded[language] = 1;
        LineCount[language] = static_cast<int>(Lines[language].size());
    } catch (const std::exception&) {
        platform::ShowMessage(prefix + " file error");
    }
}

std::string TLangLoader::GetWrd(int n, int language) const {
    if (language < 1 || language > LanguageCount) return "GetWrd error";
    if (Loaded[language] == 0) return "GetWrd error";
    const auto& lines = Lines[language];
    // n counts from 1, so text 1, the language's name, is at index 0, and n equal to the line
    // count gives the last line.
    if (n < 1 || static_cast<size_t>(n) > lines.size()) return "GetWrd error";
    return lines[static_cast<size_t>(n) - 1];
}
