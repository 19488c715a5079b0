/*
 * Suppresses a log line repeated within a time window. Next decides which lines to write and
 * counts the ones it leaves out, reporting that count with the next written line; Flush reports
 * any remaining count and resets the state.
 */
#include "common/repeat_damper.h"

std::string RepeatDamper::Repeated(const std::string& line) const {
    return line + " (repeated " + std::to_string(suppressed_) + " times)";
}

std::vector<std::string> RepeatDamper::Next(const std::string& line, double now) {
    // now and the window are both in days, so a 60-second window is about 0.000694; a repeat is
    // only counted while it comes that soon after the last written copy.
    if (line == last_ && now - lastLogged_ < window_) {
        ++suppressed_;
        return {};
    }
    std::vector<std::string> out;
    // What was left out is told with the next line that is written.
    if (suppressed_ > 0 && line == last_) {
        out.push_back(Repeated(line));
    } else {
        if (suppressed_ > 0) out.push_back(Repeated(last_));
        out.push_back(line);
    }
    last_ = line;
    lastLogged_ = now;
    suppressed_ = 0;
    return out;
}

std::vector<std::string> RepeatDamper::Flush() {
    std::vector<std::string> out;
    if (suppressed_ > 0) out.push_back(Repeated(last_));
    last_.clear();
    lastLogged_ = -1;
    suppressed_ = 0;
    return out;
}
