// The installer's global state, created before its window and kept for the whole run.
#pragma once

#include <cstdint>
#include <string>

#include "common/lang_loader.h"

extern std::string StartDir;        // folder of the installer, ending in "/"; set by FormCreate
extern std::string InstallDir;      // CommonAppDataDir + "\KQDEMO"; set by the installation
extern uint8_t UseCommonFolders;    // 1 when the shortcuts go to the all-users folders
extern uint8_t InstallFailed;       // 1 when the station is not whole: EXIT takes back what GO laid down
extern int InstallErrors;           // failed shortcuts, later missing files, of the installation
extern std::string CopyStream;      // one whole file at a time, for the file routines

// The special folders (full paths without a trailing separator), empty until resolved.
extern std::string DesktopDir;
extern std::string ProgramsDir;
extern std::string CommonAppDataDir;
extern std::string CommonProgramsDir;
extern std::string CommonDesktopDir;

// Fixed names; those that follow a folder carry their own leading separator.
extern const std::string InstallFolderName;   // "\KQDEMO"
extern const std::string ManualFolderName;    // "\MANUAL\"
extern const std::string StationProgramName;  // "Ulmero099.exe"
extern const std::string ManualPageRu;        // "KQ1manual.html"
extern const std::string ManualFolderRu;      // "KQ1manual.files\"
extern const std::string ManualPageEn;        // "KQ1manual_en.html"
extern const std::string ManualFolderEn;      // "KQ1manual_en.files\"
extern const std::string ShortcutFolderName;  // "Olvix", the maker's menu folder
extern const std::string ProgramShortcutName; // "Ulmero1DEMO"
extern const std::string ManualShortcutName;  // "KQ1manual"
inline constexpr int ProgressStep = 10;

// Runs once before the window: the initial values above, the copy stream and the text loader.
void InitInstallerGlobals();
// The design's path texts joined into one path of this system.
std::string PathOf(const std::string& first, const std::string& second = std::string());
