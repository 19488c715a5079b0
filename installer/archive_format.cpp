/*
 * Reads and writes the archive's entries, each a name length, the name, a data length and the
 * data. ReadArchiveEntry checks every length against the bytes left before it moves pos, so a
 * Corrupt result leaves pos where it was. AppendArchiveEntry writes the same layout.
 */
#include "installer/archive.h"

#include <cstdint>

#include "installer/file_ops.h"

namespace {

constexpr size_t MaxNameLength = 255;

// Lengths are stored as signed 32-bit numbers; a negative one is outside every range.
bool ReadLength(const std::string& archive, size_t pos, int64_t& value) {
    // Written as a subtraction so that a pos near the end cannot overflow; an archive under four
    // bytes has no room for a length at all.
    if (archive.size() < 4 || pos > archive.size() - 4) return false;
    uint32_t raw = 0;
    // The bytes are gathered from the highest address down, little-endian: bytes 05 01 00 00 give
    // 0x105, that is 261.
    for (int i = 3; i >= 0; --i) raw = (raw << 8) | static_cast<uint8_t>(archive[pos + static_cast<size_t>(i)]);
    // A raw value of 0x80000000 or more becomes negative, which the callers refuse.
    value = static_cast<int32_t>(raw);
    return true;
}

void AppendLength(std::string& archive, size_t value) {
    for (int i = 0; i < 4; ++i) archive.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

}  // namespace

EntryRead ReadArchiveEntry(const std::string& archive, size_t& pos, ArchiveEntry& entry) {
    if (pos >= archive.size()) return EntryRead::End;
    int64_t nameLength = 0;
    if (!ReadLength(archive, pos, nameLength)) return EntryRead::Corrupt;
    if (nameLength <= 0 || nameLength > static_cast<int64_t>(MaxNameLength)) return EntryRead::Corrupt;
    const size_t nameStart = pos + 4;
    const size_t nameEnd = nameStart + static_cast<size_t>(nameLength);
    int64_t dataLength = 0;
    // ReadLength also checks the four bytes after the name, so a name running past the archive's
    // end is caught here.
    if (!ReadLength(archive, nameEnd, dataLength) || dataLength < 0) return EntryRead::Corrupt;
    const size_t dataStart = nameEnd + 4;
    // Compared with the bytes left rather than added to dataStart, so a large length cannot wrap
    // the sum.
    if (static_cast<uint64_t>(dataLength) > archive.size() - dataStart) return EntryRead::Corrupt;
    entry.name = archive.substr(nameStart, static_cast<size_t>(nameLength));
    entry.dataOffset = dataStart;
    entry.dataSize = static_cast<size_t>(dataLength);
    pos = dataStart + entry.dataSize;
    return EntryRead::Entry;
}

std::string ArchiveFileName(const std::string& name) { return SplitPath(name).name; }

bool IsSafeFileName(const std::string& fileName) {
    if (fileName.empty() || fileName == "." || fileName == "..") return false;
    for (char c : fileName) {
        const auto b = static_cast<uint8_t>(c);
        if (b < 0x20 || b == 0x7F) return false;
    }
    return true;
}

void AppendArchiveEntry(std::string& archive, const std::string& name, const std::string& data) {
    AppendLength(archive, name.size());
    archive += name;
    AppendLength(archive, data.size());
    archive += data;
}
