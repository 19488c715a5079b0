/*
 * Defines the installer's shared state and fixed names. InitInstallerGlobals resets every value to
 * its start before the window exists, and creates the language loader only once, so a second call
 * keeps the same loader. InstallDir starts as the bare folder name; GO later joins it to
 * CommonAppDataDir. All file paths are built with PathOf.
 */
#include "installer/installer_globals.h"

#include "platform/files.h"

std::string StartDir;
std::string InstallDir;
uint8_t UseCommonFolders = 0;
uint8_t InstallFailed = 0;
int InstallErrors = 0;
std::string CopyStream;
TLangLoader* LangLoader = nullptr;

std::string DesktopDir;
std::string ProgramsDir;
std::string CommonAppDataDir;
std::string CommonProgramsDir;
std::string CommonDesktopDir;

const std::string InstallFolderName = "\\KQDEMO";
const std::string ManualFolderName = "\\MANUAL\\";
const std::string StationProgramName = "Ulmero099.exe";
const std::string ManualPageRu = "KQ1manual.html";
const std::string ManualFolderRu = "KQ1manual.files\\";
const std::string ManualPageEn = "KQ1manual_en.html";
const std::string ManualFolderEn = "KQ1manual_en.files\\";
const std::string ShortcutFolderName = "Olvix";
const std::string ProgramShortcutName = "Ulmero1DEMO";
const std::string ManualShortcutName = "KQ1manual";

void InitInstallerGlobals() {
    StartDir.clear();
    // Until GO sets it, the install folder is the name alone, with no base folder before it.
    InstallDir = InstallFolderName;
    UseCommonFolders = 0;
    InstallFailed = 0;
    InstallErrors = 0;
    CopyStream.clear();
    // Lives until the process ends, as the design has it.
    if (LangLoader == nullptr) LangLoader = new TLangLoader();
    DesktopDir.clear();
    ProgramsDir.clear();
    CommonAppDataDir.clear();
    CommonProgramsDir.clear();
    CommonDesktopDir.clear();
}

// The second part's leading separator is left to platform::JoinPath, which makes the combined
// path.
std::string PathOf(const std::string& first, const std::string& second) {
    return platform::JoinPath(first, second);
}
