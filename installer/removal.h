// A previous installation in InstallDir: how much of it is there, and its removal with the
// installer's shortcuts.
#pragma once

// How many of the four key files are present (0..4).
int CountInstalledFiles();
// Deletes the installation and the shortcuts, then the standard folders the installation made that
// are left empty; logs texts 54 and 56; every failure is ignored.
void RemoveInstallation();
