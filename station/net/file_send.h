// A file sent whole to the peer as one R_FILE command.
#pragma once

#include <string>

bool SendFile(const std::string& fileName);  // the file as one R_FILE to the peer(s)
