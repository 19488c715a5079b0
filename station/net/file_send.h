// A file sent whole to the peer as one R_FILE command.
#pragma once

#include <string>

// The file as one R_FILE to the logged-in, linked peer(s); true only when a send was made and every
// send succeeded. A failed send drops the link. It does not wait after the send: its caller holds
// OwnAdvLock and makes the pause after leaving it.
bool SendFile(const std::string& fileName);
