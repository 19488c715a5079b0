// The own announcement file being recorded (an ".rf" file: a 300-byte header, then the command
// stream). It is created at the start of a transmission while RFileWriteOn is set, the capture
// thread appends every command, and FinishWriting closes it. The creation and the closing run under
// OwnAdvLock; block writes and the closing exclude each other under the file's own mutex.
#pragma once

#include <atomic>
#include <cstdint>

extern std::atomic<int> RFileWriteHandle;  // the open file, 0 = none

// The file part of StartACMRec: true when no file is wanted or it is open with its header.
bool CreateRecordFiles();
// Appends one command (the byte, then `size` bytes of block); false when the file took it short,
// after which the file is closed; the recording still counts as running until FinishWriting. True
// without a file.
bool WriteRecordCommand(uint8_t code, const uint8_t* block, int size);
// Ends the file with R_FINISH when it is still open and closes it.
void CloseRecordFile();
// A recording of the own file runs (created, not yet closed); read under OwnAdvLock.
bool OwnAdvBeingRecorded();
