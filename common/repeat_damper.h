// A log line that keeps coming is written once and then counted, so a fault that repeats many
// times a second does not flood a log; what was left out is told with the next line written.
#pragma once

#include <string>
#include <vector>

// The lines to log for `line` at day count `now` (none while it only counts). Not thread-safe:
// its user serialises the calls.
class RepeatDamper {
public:
    explicit RepeatDamper(double windowSeconds) : window_(windowSeconds / 86400.0) {}
    std::vector<std::string> Next(const std::string& line, double now);
    // The count of the repeats left out so far, as one line; none when there were none. The next
    // line is written whatever it is.
    std::vector<std::string> Flush();

private:
    std::string Repeated(const std::string& line) const;

    double window_;
    std::string last_;
    double lastLogged_ = -1;
    int suppressed_ = 0;
};
