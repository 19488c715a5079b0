// The radio follows the playout of a reception: keyed before its first block reaches the device,
// released as soon as its last block has been played. The status tick keeps its own keying rules
// as a watchdog behind these.
#pragma once

// Installs the keying into the playout (BeginWork); the playout keys nothing without it.
void InstallReceptionKeying();

// A reception has played out: the radio is released at once, unless another reception plays or
// waits meanwhile, the radio is held by this station or the peer has keyed it for what comes next.
// Any thread; the release runs on the GUI thread.
void ReleaseAfterReception();
