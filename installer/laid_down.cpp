#include "installer/laid_down.h"

#include <vector>

#include "platform/files.h"

namespace {

std::vector<std::string> WrittenFiles;
std::vector<std::string> MadeFolders;  // each after the folder it lies in

}  // namespace

void ForgetLaidDown() {
    WrittenFiles.clear();
    MadeFolders.clear();
}

void NoteFileWritten(const std::string& file) { WrittenFiles.push_back(platform::NativePath(file)); }

void NoteFolderMade(const std::string& folder) { MadeFolders.push_back(platform::NativePath(folder)); }

const std::vector<std::string>& FoldersMade() { return MadeFolders; }

void TakeBackLaidDown() {
    // A folder about to go may be the current one.
    platform::ChangeToFolder("/");
    for (auto it = WrittenFiles.rbegin(); it != WrittenFiles.rend(); ++it) platform::DeleteFile(*it);
    for (auto it = MadeFolders.rbegin(); it != MadeFolders.rend(); ++it) platform::RemoveDir(*it);
    ForgetLaidDown();
}
