// The player of RFiles (".rf": a 300-byte header, then the command stream of one recorded
// transmission) and the guard that keeps the station's playbacks from overlapping. GUI thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/locks.h"

extern std::atomic<int> RFileReadHandle;  // the RFile open for playback, 0 = none

// Opens the file into RFileReadHandle and checks its header; on true it stands at the body.
bool OpenRFile(const std::string& name);
// The next code byte; 0 when it cannot be read, the file then closed.
uint8_t ReadRFileCommand();
// Executes one command on the output chain.
void PlayRFileCommand(uint8_t* code);
// Plays the whole file; returns PlayAllowed at the end. With openLock, the file is opened and its
// header read under that lock alone: the playback itself pumps messages and must not hold a lock
// that a worker thread takes.
uint8_t PlayRFile(const std::string& name, platform::CriticalSection* openLock = nullptr);
// Closes the file open for playback, if any (the output side's close does it too).
void CloseRFile();

// One playback at a time: the players process messages while they wait, so a second one could
// start inside the first and rewind or close its file. Acquired() is false, after a log line under
// the routine's name, while another playback runs.
class PlaybackScope {
public:
    explicit PlaybackScope(const char* routine);
    ~PlaybackScope();
    PlaybackScope(const PlaybackScope&) = delete;
    PlaybackScope& operator=(const PlaybackScope&) = delete;
    bool Acquired() const { return acquired_; }

private:
    bool acquired_;
};
