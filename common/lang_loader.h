// The numbered texts of one program in three languages (1 English, 2 Russian, 3 local): line n of
// a language's file is its text number n, line 1 the language's own name. Used on the GUI thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TLangLoader {
public:
    // The per-language fields are indexed by the language number 1..3; index 0 stays unused.
    static constexpr int LanguageCount = 3;

    TLangLoader();

    // Loads the three files in the order EN, RU, LO. The result adds 1, 100 and 200 for each of
    // them that is not loaded (0..301); every failure shows a message box.
    int LoadFiles();

    // Text number n (from 1) of the language; "GetWrd error" when it cannot be had.
    std::string GetWrd(int n, int language) const;

    int Choosed = 0;                 // the language in use; the program sets it
    int LineCount[LanguageCount + 1] = {};  // lines of the file after a successful load
    uint8_t Loaded[LanguageCount + 1] = {}; // file loaded and its line 1 valid
    uint8_t FileFound = 0;           // result of the last existence test
    int LoadResult = 0;              // result of the last LoadFiles
    std::string FirstLine[LanguageCount + 1];
    std::string FileName[LanguageCount + 1];  // relative: looked up in the current folder
    std::vector<std::string> Lines[LanguageCount + 1];

private:
    void LoadOne(int language, const char* tag);
};

// The program's one loader: each program defines it, builds it at start and keeps it until the
// process ends, so that texts may be asked for at any time. Choosed is the language in use.
extern TLangLoader* LangLoader;
