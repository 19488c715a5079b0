// The station's identity: its nick, its login password and the prefix of the placeholder slot
// passwords, from the file "KQ1.id" in the program folder (lines "NIC=...", "Password=...",
// "SlotPasswordPrefix=...").
#pragma once

#include <string>

// Why a client does not connect without a password; shown through the error report.
inline constexpr const char* NoStationPasswordText =
    "No station password: the client does not connect. Write a line Password=<8 characters> "
    "into KQ1.id in the program folder and start the station again.";

// Reads "KQ1.id" from the folder into StationNIC, StationPassword and SlotPasswordPrefix.
// A missing file or a value that is not valid leaves the setting as it was, with a server-log
// line. Call before the password table is filled. False when the file is missing or unreadable.
bool ReadStationIdentity(const std::string& programFolder);
// The same for the folder of the running program.
bool ReadStationIdentity();

// Gives slots 1 to 299 of the password table their nicks "001" to "299" and their placeholder
// passwords, SlotPasswordPrefix + the nick, under AbonLock.
void FillPasswordTable();

// The nick is exactly 3 and the password exactly 8 printable ASCII characters.
bool StationNicValid(const std::string& nick);
bool StationPasswordValid(const std::string& password);
// True when StationPassword can log in; a client station without it does not connect.
bool StationPasswordValid();
