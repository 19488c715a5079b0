// Shell links as freedesktop desktop entries: a program link runs its target, a link to anything
// else opens it with the desktop's default program through xdg-open.
#pragma once

#include <string>

namespace platform {

struct ShellLink {
    std::string target;         // absolute path of the program or document
    std::string description;    // the entry's name
    std::string iconFile;       // absolute path of the icon
    std::string workingFolder;  // where the program starts
};

// The file name ending of a link.
inline constexpr const char* ShellLinkExtension = ".desktop";

// One argument of an Exec line, quoted by the Desktop Entry rules when it needs it; "%" doubled.
std::string QuoteExecArgument(const std::string& argument);
// The whole entry, every value escaped as its key's type demands; lines end in "\n".
std::string DesktopEntryText(const ShellLink& link);
// Writes the entry under a temporary name beside path and renames it over path; a link already
// there is replaced, never written through. True when path then holds the entry.
bool SaveShellLink(const ShellLink& link, const std::string& path, unsigned mode);

}  // namespace platform
