/*
 * Unpacks the distribution archive into one flat folder. ExtractArchive checks that the archive
 * opens and that the target is a writable folder of its own. It then reads the whole archive into
 * CopyStream, checks the size, and walks the entries with ReadArchiveEntry. Each entry is saved
 * under its bare file name, failures go through one FailureBoxes, and each file written is noted
 * as laid down.
 */
#include "installer/archive.h"

#include "installer/failure_boxes.h"
#include "installer/file_ops.h"
#include "installer/installer_globals.h"
#include "installer/laid_down.h"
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

int ExtractArchive(const std::string& archivePath, const std::string& targetFolder, ExtractReport* report) {
    ExtractReport ownReport;
    // Without a report from the caller, failures gather in a local one so the code below needs no
    // null checks; either way it starts cleared.
    ExtractReport& failures = report != nullptr ? *report : ownReport;
    failures = ExtractReport();
    // This open only probes that the archive exists and yields its size; the data is read
    // separately by ReadWholeFile.
    const int probe = platform::FileOpen(archivePath, platform::ReadOnly);
    if (probe < 0) {
        platform::ShowMessage("File open error! " + archivePath);
        return -100;
    }
    // The folder is ours to fill only when it is a real folder: one reached through a link is not.
    // The box says why, in the system's words where the system refused.
    std::string refusal;
    const OwnFolder target = MakeOwnFolder(targetFolder, &refusal);
    // This text replaces anything MakeOwnFolder gave, since MakeOwnFolder returns Link before
    // trying to make the folder.
    if (target == OwnFolder::Link) refusal = "a symbolic link stands in its place; the installer fills only a folder of its own";
    // TestDirWrite runs only for a Ready folder, because of the short-circuit, and its cause fills
    // refusal for the box.
    if (target != OwnFolder::Ready || TestDirWrite(targetFolder, &refusal) != 0) {
        platform::FileClose(probe);
        platform::ShowMessage((target == OwnFolder::NotMade ? "Cannot create directory  " : "Cannot access directory ") +
                              targetFolder + (refusal.empty() ? "" : " : " + refusal));
        return -300;
    }
    // The seek's result is taken as the archive's size, and the position is set back to the start
    // before the probe is closed.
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
    // A size that changed between the probe and the read counts as a read error.
    if (static_cast<int64_t>(CopyStream.size()) != size) {
        platform::ShowMessage("File read error   " + archivePath);
        return -2;
    }

    int result = 0;
    size_t pos = 0;
    ArchiveEntry entry;
    FailureBoxes boxes("Entries of the archive not written");
    for (;;) {
        const EntryRead read = ReadArchiveEntry(CopyStream, pos, entry);
        if (read == EntryRead::End) break;
        if (read == EntryRead::Corrupt) {
            // A length that does not fit leaves no way to find the next entry: what came before stays.
            platform::ShowMessage("File read error   " + archivePath);
            // result holds the latest failure's code, so a later write error's -1 replaces an
            // earlier -100, and -2 here ends the walk.
            result = -2;
            break;
        }
        const std::string fileName = ArchiveFileName(entry.name);
        // A refused name is skipped without saving, and the walk goes on, since pos already stands
        // past its data.
        if (!IsSafeFileName(fileName)) {
            boxes.Add("File creation error   " + Printable(fileName), Printable(fileName), std::string());
            result = -100;
            continue;
        }
        std::string cause;
        const platform::SaveResult saved = platform::SaveFileReplacing(
            PathOf(targetFolder, fileName), CopyStream.substr(entry.dataOffset, entry.dataSize),
            InstalledFileMode(fileName), &cause);
        if (saved == platform::SaveResult::CreateFailed) {
            boxes.Add("File creation error   " + fileName + " : " + cause, fileName, cause);
            result = -100;
        } else if (saved == platform::SaveResult::WriteFailed) {
            boxes.Add("File write error   " + fileName + " : " + cause, fileName, cause);
            result = -1;
        } else {
            // Only entries actually saved are noted, so taking back a failed installation removes
            // nothing it did not write.
            NoteFileWritten(PathOf(targetFolder, fileName));
        }
    }
    // The summary is shown here before its texts are copied out; the destructor's later call then
    // does nothing.
    boxes.ShowSummary();
    failures.notWritten = boxes.Texts();
    failures.cause = boxes.FirstCause();
    return result;
}
