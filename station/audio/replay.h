// The replay of the last reception: RecBuffer read back through the decoder and the playout queue.
#pragma once

// GUI thread; returns when the replay has ended. The far station's outgoing audio is muted for its
// time, and RecBuffer is locked so that the replay is neither recorded again nor keys the radio.
void PlayRecBuffer();
