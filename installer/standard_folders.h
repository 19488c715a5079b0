// The user's standard folders (the data, menu and configuration folders and the folders they lie
// in) that an installation had to make. A kept installation records them in its folder, so that a
// removal by a later run takes away those left empty, and never one that was there before.
#pragma once

#include <string>
#include <vector>

// Adds the standard folders this run made to the record in the install folder.
void RecordStandardFoldersMade();
// The standard folders the record names; read before the install folder goes.
std::vector<std::string> RecordedStandardFolders();
// Removes those of the folders that are empty, the deepest first; a folder that holds anything stays.
void RemoveEmptyStandardFolders(std::vector<std::string> folders);
