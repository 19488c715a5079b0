// A sound server of the test's own: started in a temporary folder with its own socket and one null
// sink per name asked for, reached through PULSE_SERVER (set in this process while the object
// lives; the stations a test starts get it through Environment()). It is stopped by its pid at the
// end. A server that cannot start leaves the reason in Error(): the test fails with it, it never
// passes without the server.
#pragma once

#include <string>
#include <vector>

#include "tests/common/temp_folder.h"

class PrivatePulse {
public:
    explicit PrivatePulse(const std::vector<std::string>& sinks);
    ~PrivatePulse();
    PrivatePulse(const PrivatePulse&) = delete;
    PrivatePulse& operator=(const PrivatePulse&) = delete;

    bool Started() const { return error_.empty(); }
    const std::string& Error() const { return error_; }
    // "unix:<folder>/native"
    const std::string& Server() const { return server_; }
    // The variables a station started as a process needs to reach this server.
    std::vector<std::string> Environment() const;
    // The server's own log, for a failure message.
    std::string Log() const { return folder_.Read("pulse.log"); }
    int Pid() const { return pid_; }

private:
    bool Accepts() const;
    void Stop();

    TempFolder folder_;
    std::string server_;
    std::string error_;
    int pid_ = 0;
};
