/*
 * Stores the program's folder, from the platform layer, in ProgramDir.
 */
#include "station/special_folders.h"

#include "platform/files.h"

std::string ProgramDir;

void GetSpecialFolders() { ProgramDir = platform::ProgramFolder(); }
