// A station program in its own temporary folder, set up as a user would set one up: the program,
// its language files, an options file "KQ1.o" laid out from its offset table and an identity file
// "KQ1.id". Started without a display (unless shown on one), ended by its pid.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tests/common/temp_folder.h"
#include "tests/e2e/station_folder.h"
#include "tests/e2e/station_process.h"

// A server and a client that connects to it by itself, on free ports of 127.0.0.1.
struct PairSettings {
    LinkSettings server;
    LinkSettings client;
};
PairSettings FreePairSettings();

// Polls every 50 ms until done() or boundMs have passed; true when done() came true.
bool WaitUntil(const std::function<bool()>& done, int boundMs);

class LinkStation;
// Waits, bounded, until both sides logged their UDP link-up.
bool PairLinked(const LinkStation& server, const LinkStation& client, int boundMs);

class LinkStation {
public:
    explicit LinkStation(const LinkSettings& settings);
    LinkStation(const LinkStation&) = delete;
    LinkStation& operator=(const LinkStation&) = delete;

    bool Start();
    // From the next Start, the station shows its window on the X display named (":N").
    void ShowOn(const std::string& display) {
        environment_.push_back("DISPLAY=" + display);
        environment_.push_back("QT_QPA_PLATFORM=xcb");
    }
    void Kill() { process_.Kill(); }  // SIGKILL, then reaped
    bool Terminate(int boundMs);  // SIGTERM and a bounded wait for the end; false when it did not end
    bool Running() const { return process_.Running(); }
    int Pid() const { return process_.Pid(); }

    // The server log "ITSLOG..." or client log "ITCLOG..." of the run; empty when none yet.
    std::string Log(const std::string& prefix) const;
    // Waits, bounded, until the log holds text `count` times.
    bool WaitForLog(const std::string& prefix, const std::string& text, int boundMs, int count = 1) const;
    static int Count(const std::string& text, const std::string& part);
    // User plus system CPU time of the process so far, in seconds.
    double CpuSeconds() const;
    // Resident memory of the process now, in KiB; -1 when it cannot be read.
    long RssKb() const;
    std::string Output() const { return folder_.Read("output.txt"); }
    // The writes the fake port library saw, in their order: "Out32 <port> <value>".
    std::vector<std::string> PortWrites() const;
    // A file of the station's folder, laid there or read back by the test.
    void PutFile(const std::string& name, const std::string& bytes) const { folder_.Write(name, bytes); }
    std::string FileBytes(const std::string& name) const { return folder_.Exists(name) ? folder_.Read(name) : ""; }

protected:
    const TempFolder& Folder() const { return folder_; }
    // Variables ("NAME=value") the program gets in place of the test's own, from the next Start.
    void SetEnvironment(std::vector<std::string> environment) { environment_ = std::move(environment); }

private:
    TempFolder folder_;
    std::string program_;
    std::vector<std::string> environment_;
    StationProcess process_;  // after the folder: a station still running is killed before it is removed
};
