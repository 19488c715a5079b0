#include "installer/archive.h"

#include "installer/file_ops.h"
#include "installer/installer_globals.h"
#include "platform/files.h"
#include "platform/message_box.h"

namespace {

// A refused name is shown with its control bytes made visible, so the box stays one readable line.
std::string Printable(const std::string& name) {
    std::string out;
    for (char c : name) {
        const auto b = static_cast<uint8_t>(c);
        out.push_back(b < 0x20 || b == 0x7F ? '?' : c);
    }
    return out;
}

}  // namespace

int ExtractArchive(const std::string& archivePath, const std::string& targetFolder) {
    const int probe = platform::FileOpen(archivePath, platform::ReadOnly);
    if (probe < 0) {
        platform::ShowMessage("File open error! " + archivePath);
        return -100;
    }
    // The folder is ours to fill only when it is a real folder: one reached through a link is not.
    if (targetFolder.empty() || platform::IsSymbolicLink(targetFolder)) {
        platform::FileClose(probe);
        platform::ShowMessage("Cannot access directory " + targetFolder);
        return -300;
    }
    if (!platform::DirectoryExists(targetFolder) && !platform::ForceDirectories(targetFolder)) {
        platform::FileClose(probe);
        platform::ShowMessage("Cannot create directory  " + targetFolder);
        return -300;
    }
    if (TestDirWrite(targetFolder) != 0) {
        platform::FileClose(probe);
        platform::ShowMessage("Cannot access directory " + targetFolder);
        return -300;
    }
    const int64_t size = platform::FileSeek(probe, 0, 2);
    platform::FileSeek(probe, 0, 0);
    platform::FileClose(probe);
    if (size == 0) {
        platform::ShowMessage("File is empty   " + archivePath);
        return -400;
    }
    if (!platform::ReadWholeFile(archivePath, CopyStream)) {
        platform::ShowMessage("File read error  : " + archivePath);
        return -1;
    }
    if (static_cast<int64_t>(CopyStream.size()) != size) {
        platform::ShowMessage("File read error   " + archivePath);
        return -2;
    }

    int result = 0;
    size_t pos = 0;
    ArchiveEntry entry;
    for (;;) {
        const EntryRead read = ReadArchiveEntry(CopyStream, pos, entry);
        if (read == EntryRead::End) break;
        if (read == EntryRead::Corrupt) {
            // A length that does not fit leaves no way to find the next entry: what came before stays.
            platform::ShowMessage("File read error   " + archivePath);
            result = -2;
            break;
        }
        const std::string fileName = ArchiveFileName(entry.name);
        if (!IsSafeFileName(fileName)) {
            platform::ShowMessage("File creation error   " + Printable(fileName));
            result = -100;
            continue;
        }
        const platform::SaveResult saved = platform::SaveFileReplacing(
            PathOf(targetFolder, fileName), CopyStream.substr(entry.dataOffset, entry.dataSize),
            InstalledFileMode(fileName));
        if (saved == platform::SaveResult::CreateFailed) {
            platform::ShowMessage("File creation error   " + fileName);
            result = -100;
        } else if (saved == platform::SaveResult::WriteFailed) {
            result = -1;
        }
    }
    return result;
}
