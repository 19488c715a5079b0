// The station program as a child process of a test: started in its own folder (without a display
// unless one is asked for), stopped by a signal, and never left running after the test.
#pragma once

#include <optional>
#include <string>
#include <vector>

enum class StopSignal { Terminate, Interrupt, HangUp, Quit, Abort };
const char* SignalName(StopSignal signal);

struct ProcessEnd {
    bool exited = false;  // ended through exit (code holds its code), not killed by a signal
    int code = -1;
    int signal = 0;       // the signal that killed it when not exited
};

class StationProcess {
public:
    StationProcess() = default;
    ~StationProcess();  // kills and reaps a child that is still running
    StationProcess(const StationProcess&) = delete;
    StationProcess& operator=(const StationProcess&) = delete;

    // Starts program in folder (its working folder) with the offscreen platform, unless
    // `environment` names QT_QPA_PLATFORM; its output goes to "output.txt" in that folder.
    // Each "NAME=value" of `environment` takes the place of the variable of that name, and a bare
    // "NAME" leaves the variable out. A child still running from before is killed first.
    bool Start(const std::string& program, const std::string& folder, const std::vector<std::string>& environment = {});
    bool Send(StopSignal signal) const;
    // The end of the process, or nothing when it is still running after timeoutMs.
    std::optional<ProcessEnd> WaitForEnd(int timeoutMs);
    void Kill();
    bool Running() const { return pid_ > 0; }
    int Pid() const { return pid_; }

private:
    int pid_ = 0;
};
