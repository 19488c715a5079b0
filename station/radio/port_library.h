// The parallel-port library "icentr.dll" and its two entry points; empty when not available, and
// every caller skips its port access then.
#pragma once

#include <cstdint>

using Inp32Func = int16_t (*)(uint16_t port);
using Out32Func = void (*)(uint16_t port, uint16_t value);

extern void* IcentrLibHandle;  // the loaded library, nullptr when none
extern Inp32Func pInp32Func;
extern Out32Func pOut32Func;

// Loads the library from the program folder and clears the data port at LptBase.
void LoadPortLibrary();
void ReleasePortLibrary();
