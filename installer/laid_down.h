// What this run of the installer has laid down: the files it wrote and the folders it made. Taking
// back a failed installation removes those and nothing that was there before the run.
#pragma once

#include <string>
#include <vector>

// Starts a new record (GO's start).
void ForgetLaidDown();
void NoteFileWritten(const std::string& file);
void NoteFolderMade(const std::string& folder);
// The folders this run made, each after the folder it lies in.
const std::vector<std::string>& FoldersMade();
// Deletes the recorded files, then removes the recorded folders deepest first when they are empty;
// the record is empty afterwards. A folder that was there before the run stays, whatever it holds.
void TakeBackLaidDown();
