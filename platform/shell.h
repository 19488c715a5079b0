// Opening a document with the desktop's default program.
#pragma once

#include <functional>
#include <string>

namespace platform {

// Opens the file at path; the result of the desktop is not waited for.
void ShellOpen(const std::string& path);
// Opens a web address in the desktop's browser.
void ShellOpenUrl(const std::string& url);
// Tests record the paths instead; an empty function restores the desktop.
void SetShellOpenSinkForTests(std::function<void(const std::string&)> fn);

}  // namespace platform
