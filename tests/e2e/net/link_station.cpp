/*
 * Runs one station program in a temporary folder of its own and reads back what it left there and
 * in /proc. The constructor installs the program and writes its settings files, Start runs it in
 * that folder with the extra environment, and the log, port-write, processor and memory readers
 * look at the folder's files and at /proc for the current pid. WaitUntil is the polling loop
 * beneath WaitForLog and PairLinked, and FreePairSettings points a client at a server's ports.
 */
#include "tests/e2e/net/link_station.h"

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

// folder_ is declared before program_, so the folder already exists when the program is installed
// into it.
LinkStation::LinkStation(const LinkSettings& settings) : program_(InstallStationProgram(folder_)) {
    WriteStationFiles(folder_, settings);
}

bool LinkStation::Start() { return process_.Start(program_, folder_.Path().string(), environment_); }

// A station that did not end within the bound is killed but reported as false, so the caller can
// tell it ignored the signal.
bool LinkStation::Terminate(int boundMs) {
    if (!process_.Running()) return true;
    process_.Send(StopSignal::Terminate);
    if (process_.WaitForEnd(boundMs)) return true;
    process_.Kill();
    return false;
}

bool WaitUntil(const std::function<bool()>& done, int boundMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    // done() runs before the first sleep, so even a bound of 0 or 1 ms makes one check.
    do {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

std::string LinkStation::Log(const std::string& prefix) const { return StationLogText(folder_, prefix); }

int LinkStation::Count(const std::string& text, const std::string& part) {
    int n = 0;
    // The search resumes past the end of each match, so matches never overlap: "aaa" holds "aa"
    // once.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

bool LinkStation::WaitForLog(const std::string& prefix, const std::string& text, int boundMs, int count) const {
    return WaitUntil([&] { return Count(Log(prefix), text) >= count; }, boundMs);
}

std::vector<std::string> LinkStation::PortWrites() const {
    std::vector<std::string> lines;
    std::istringstream in(FileBytes("icentr_calls.log"));
    for (std::string line; std::getline(in, line);)
        if (line.rfind("Out32", 0) == 0) lines.push_back(line);
    return lines;
}

// Returns -1 when /proc holds no stat for the pid; otherwise 250 ticks at 100 ticks a second gives
// 2.5.
double LinkStation::CpuSeconds() const {
    std::ifstream in("/proc/" + std::to_string(Pid()) + "/stat");
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Fields after the command name in parentheses; utime and stime are fields 14 and 15.
    const size_t close = all.rfind(')');
    if (close == std::string::npos) return -1;
    // Skipping the ") " after the last parenthesis makes the first token field 3, which the loop's
    // counter starts from.
    std::istringstream fields(all.substr(close + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i == 14 || i == 15) ticks += std::stod(field);
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

long LinkStation::RssKb() const {
    std::ifstream in("/proc/" + std::to_string(Pid()) + "/status");
    for (std::string line; std::getline(in, line);) {
        // The value is read in kB; stol skips the leading spaces and stops at the unit.
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

bool PairLinked(const LinkStation& server, const LinkStation& client, int boundMs) {
    return server.WaitForLog("ITSLOG", " connected OK", boundMs) &&
           client.WaitForLog("ITCLOG", "UdpReadThread2: connected to", boundMs);
}

PairSettings FreePairSettings() {
    PairSettings pair;
    pair.server.serverMode = true;
    pair.server.UsePorts(FreeStationPorts());
    pair.client.serverMode = false;
    pair.client.autoConnect = true;
    pair.client.stayServerOn = false;
    pair.client.UsePorts(FreeStationPorts());
    // Each side gets free ports of its own; only the client's server ports are taken from the
    // server's.
    pair.client.serverPort1 = pair.server.port1;
    pair.client.serverPort2 = pair.server.port2;
    return pair;
}
