// The folder of the program file, where the options, identity and language files live.
#pragma once

#include <string>

extern std::string ProgramDir;  // ends in "/"; set once by GetSpecialFolders at start

void GetSpecialFolders();
