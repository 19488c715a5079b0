// The on-screen log of the installation: the memo Mebtor1 of the installer's window.
#pragma once

#include <string>

// Adds the text as one new line at the end of the memo (nothing when there is no window).
void InstallLog(const std::string& text);
