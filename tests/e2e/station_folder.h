// A station folder as the installer leaves it, the options and identity files a user gives it, and
// the logs the program writes into it.
#pragma once

#include <string>
#include <vector>

#include "tests/common/free_ports.h"
#include "tests/common/temp_folder.h"

// What a station's options file "KQ1.o" and identity file "KQ1.id" say.
struct LinkSettings {
    bool serverMode = true;
    bool autoConnect = false;
    bool stayServerOn = true;
    int port1 = 0;         // TCP port this station listens on
    int port2 = 0;         // UDP port of the server side
    int serverPort1 = 0;   // TCP port of the server a client connects to
    int serverPort2 = 0;
    int clientPort2 = 0;
    std::string serverIp = "127.0.0.1";
    std::vector<std::string> passwords = {"PASSWRD1", "PASSWRD2", "PASSWRD3"};  // slots 1 to 3
    std::string nick = "007";
    std::string password = "PASSWRD2";  // this station's own login password
    int rxMode = 3;  // receive control: manual
    int lptRxThreshold = 100;  // a status-port value over it means the radio receives (rxMode 2)
    int txMode = 1;  // keying: VOX (no output driven)
    double cliTimeOut = 0.0009;  // days a client waits for a sign of life from its server

    // Listens on ports.tcp, its server side on ports.serverUdp, its client side on ports.clientUdp;
    // the server it would connect to is itself.
    void UsePorts(const StationPorts& ports);
};

// The 900-byte options file of these settings, laid out from the file's offset table.
std::string OptionsFileBytes(const LinkSettings& settings);

// Copies the program under test and the language files "KQ_*.txt" lying beside it into the folder;
// returns the path of the copy, the one to start there.
std::string InstallStationProgram(const TempFolder& folder);
// Benchmarks only: later installs copy the program at `path` (a build of another version, with its
// text files beside it) instead; an empty path goes back to this build's program.
void UseStationProgram(const std::string& path);

// Writes "KQ1.o" and "KQ1.id" of the settings into the folder.
void WriteStationFiles(const TempFolder& folder, const LinkSettings& settings);

// The text of the log in the folder's "LOG" whose name starts with prefix ("ITSLOG" or "ITCLOG");
// empty when there is none yet.
std::string StationLogText(const TempFolder& folder, const std::string& prefix);
