// The options file "KQ1.o" in the program folder: 900 bytes with every stored setting at a fixed
// offset; each save keeps the previous file as "KQ1.bao". Both routines hold OptionsLock.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

// ProgramDir + "\KQ1.o" and its backup ProgramDir + "\KQ1.bao".
std::string OptionsFile();
std::string OptionsBackupFile();

// Loads the settings. A missing or too short file leaves every setting as it was and gives true;
// false only after read errors in a file of sufficient size (an error box is shown).
bool ReadOptions();

// Saves the settings. The new file is complete on disk before it replaces the old one, so a
// failed save leaves the previous file in place; false then, with an error box.
bool WriteOptions();

// Set by a failed save, cleared by the next good one: the settings in effect are newer than the
// file, so the start of work keeps them for this run rather than reading the file back.
extern std::atomic<uint8_t> OptionsUnsaved;
