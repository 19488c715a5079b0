// A station folder as the installer leaves it, and the logs the program writes into it.
#pragma once

#include <string>

#include "tests/common/temp_folder.h"

// Copies the program under test and the language files "KQ_*.txt" lying beside it into the folder;
// returns the path of the copy, the one to start there.
std::string InstallStationProgram(const TempFolder& folder);

// The text of the log in the folder's "LOG" whose name starts with prefix ("ITSLOG" or "ITCLOG");
// empty when there is none yet.
std::string StationLogText(const TempFolder& folder, const std::string& prefix);
