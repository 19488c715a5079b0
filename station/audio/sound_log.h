// The sound devices' own complaints (ALSA messages, underruns, overruns) in the server log file.
#pragma once

// Routes the device layer's lines to the server log file (not the on-screen log); a line that repeats within a few seconds is
// counted instead of written again, so a device that keeps failing does not flood the log.
void InstallSoundDeviceLog();
