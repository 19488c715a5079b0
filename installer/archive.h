// The distribution archive "\DIST\KQdemo.ar": entries one after another from the first byte to the
// last, each a 32-bit little-endian name length N (0 < N < 256), the name, a 32-bit little-endian
// data length D and the data. No header, count, checksum or compression.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct ArchiveEntry {
    std::string name;       // as stored, folder part included
    size_t dataOffset = 0;  // where its data begins in the archive
    size_t dataSize = 0;
};

enum class EntryRead {
    Entry,    // an entry was read and pos moved past it
    End,      // pos stood at the end of the archive
    Corrupt,  // a length outside its range or running past the end; pos is left unchanged
};
EntryRead ReadArchiveEntry(const std::string& archive, size_t& pos, ArchiveEntry& entry);

// The file name an entry lands as: the part after the last "\" or "/" of its name.
std::string ArchiveFileName(const std::string& name);
// A file name that stays inside the target folder: not empty, not "." or "..", no NUL or
// control bytes. Separators cannot occur, as ArchiveFileName has cut them off.
bool IsSafeFileName(const std::string& fileName);

// Appends one entry; used by the tool that makes the distribution.
void AppendArchiveEntry(std::string& archive, const std::string& name, const std::string& data);

// What an extraction could not lay down, for the installation's log and final report.
struct ExtractReport {
    std::vector<std::string> notWritten;  // one line per entry: the box's text for it
    std::string cause;                    // the system's text for the first failed write, if any
};

// Unpacks the archive into the target folder (flat: folder parts of the names are dropped).
// 0, or -100, -300, -400, -2, -1 with the message box that goes with each; entries that cannot be
// written give a few boxes and one summary (FailureBoxes).
int ExtractArchive(const std::string& archivePath, const std::string& targetFolder,
                   ExtractReport* report = nullptr);
