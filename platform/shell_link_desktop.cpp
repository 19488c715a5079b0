#include "platform/shell_link.h"

#include "platform/files.h"

namespace platform {
namespace {

// The escapes of a string value: a backslash, line breaks and tabs, and a leading blank.
std::string EscapeValue(const std::string& value) {
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c == '\t') out += "\\t";
        else if (c == ' ' && i == 0) out += "\\s";
        else out.push_back(c);
    }
    return out;
}

bool NeedsQuotes(const std::string& argument) {
    if (argument.empty()) return true;
    for (char c : argument) {
        if (std::string(" \t\n\"'\\><~|&;$*?#()`").find(c) != std::string::npos) return true;
    }
    return false;
}

}  // namespace

std::string QuoteExecArgument(const std::string& argument) {
    std::string out;
    const bool quoted = NeedsQuotes(argument);
    if (quoted) out.push_back('"');
    for (char c : argument) {
        // Inside quotes these four take a backslash; a literal percent sign is always doubled.
        if (quoted && (c == '"' || c == '`' || c == '$' || c == '\\')) out.push_back('\\');
        if (c == '%') out.push_back('%');
        out.push_back(c);
    }
    if (quoted) out.push_back('"');
    return out;
}

std::string DesktopEntryText(const ShellLink& link) {
    const std::string target = QuoteExecArgument(NativePath(link.target));
    // The quoting rule applies to the value after its string escapes are undone, so the quoted
    // command line is escaped once more as a string.
    const std::string exec = IsExecutableFile(link.target) ? target : "xdg-open " + target;
    std::string text = "[Desktop Entry]\n";
    text += "Type=Application\n";
    text += "Version=1.0\n";
    text += "Name=" + EscapeValue(link.description) + "\n";
    text += "Exec=" + EscapeValue(exec) + "\n";
    text += "Path=" + EscapeValue(NativePath(link.workingFolder)) + "\n";
    text += "Icon=" + EscapeValue(NativePath(link.iconFile)) + "\n";
    text += "Terminal=false\n";
    return text;
}

bool SaveShellLink(const ShellLink& link, const std::string& path, unsigned mode) {
    return SaveFileReplacing(path, DesktopEntryText(link), mode) == SaveResult::Saved && FileExists(path);
}

}  // namespace platform
