#include "station/options/identity.h"

#include <cstdio>

#include "common/text_file.h"
#include "platform/files.h"
#include "station/relay_globals.h"
#include "station/settings.h"
#include "station/log.h"

namespace {

constexpr const char* IdentityFileName = "KQ1.id";

// Placeholder slot passwords are the prefix and a 3-digit nick: at least 6 characters keep them
// longer than any 8-character login password; at most 32 keep the options file's text area
// (250 bytes for the server address and three passwords) from overflowing.
constexpr size_t MinPrefixLength = 6;
constexpr size_t MaxPrefixLength = 32;

bool PrintableAscii(const std::string& text) {
    for (char c : text) {
        if (c < 0x20 || c > 0x7E) return false;
    }
    return true;
}

std::string TrimBlanks(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return std::string();
    const size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

void Log(const std::string& text) { SrvLog("ReadStationIdentity: " + text); }

}  // namespace

bool StationNicValid(const std::string& nick) { return nick.size() == 3 && PrintableAscii(nick); }

bool StationPasswordValid(const std::string& password) {
    return password.size() == 8 && PrintableAscii(password);
}

bool StationPasswordValid() { return StationPasswordValid(StationPassword); }

bool ReadStationIdentity() { return ReadStationIdentity(platform::ProgramFolder()); }

bool ReadStationIdentity(const std::string& programFolder) {
    const std::string path = platform::JoinPath(programFolder, IdentityFileName);
    if (!platform::FileExists(path)) {
        Log(std::string(IdentityFileName) + " not found: NIC " + StationNIC +
            (StationPasswordValid() ? "" : ", no station password"));
        return false;
    }
    std::string bytes;
    if (!platform::ReadWholeFile(path, bytes)) {
        Log(std::string(IdentityFileName) + " read ERROR");
        return false;
    }
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);

    // Values are taken exactly as written (a blank can belong to a password); only the key is
    // trimmed. Log lines never repeat a value but the nick, which is no secret.
    const std::vector<std::string> lines = SplitTextLines(bytes);
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        const std::string lineNo = std::to_string(i + 1);
        if (TrimBlanks(line).empty() || TrimBlanks(line)[0] == '#') continue;
        const size_t eq = line.find('=');
        if (eq == std::string::npos) {
            Log("line " + lineNo + " is not key=value, ignored");
            continue;
        }
        const std::string key = TrimBlanks(line.substr(0, eq));
        const std::string value = line.substr(eq + 1);
        if (key == "NIC") {
            if (StationNicValid(value)) StationNIC = value;
            else Log("NIC must be exactly 3 printable ASCII characters, not used");
        } else if (key == "Password") {
            if (StationPasswordValid(value)) StationPassword = value;
            else Log("Password must be exactly 8 printable ASCII characters, not used");
        } else if (key == "SlotPasswordPrefix") {
            if (value.size() >= MinPrefixLength && value.size() <= MaxPrefixLength &&
                PrintableAscii(value)) {
                SlotPasswordPrefix = value;
            } else {
                Log("SlotPasswordPrefix must be 6 to 32 printable ASCII characters, not used");
            }
        } else {
            Log("unknown key in line " + lineNo + ", ignored");
        }
    }
    Log("NIC " + StationNIC + (StationPasswordValid() ? ", station password set" : ", no station password"));
    return true;
}

void FillPasswordTable() {
    platform::WriteGuard guard(AbonLock);
    for (int i = 1; i < PasswordTableRows; ++i) {
        char nick[12];  // room for any int, so that no build can read the text as cut
        std::snprintf(nick, sizeof nick, "%03d", i);
        stABONS[i].Nic = nick;
        stABONS[i].Password = SlotPasswordPrefix + nick;
    }
}
