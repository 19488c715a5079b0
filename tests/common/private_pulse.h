// A sound server of the test's own: started in a temporary folder with its own socket, reached
// through PULSE_SERVER (set in this process while the object lives; the stations a test starts
// get it through Environment()). It is stopped by its pid at the end. A server that cannot start
// leaves the reason in Error(): the test fails with it, it never passes without the server.
//
// Its sinks are either null sinks (which keep no time of a card's and lose audio by themselves at
// a new stream), or one sink over a card as a desktop drives it: `module-alsa-sink` with timer
// scheduling and mmap access over an ALSA PCM of the test's configuration, what the card played
// being the card's own record.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tests/common/temp_folder.h"

// A sink over an ALSA PCM, driven as on a desktop.
struct DesktopSink {
    DesktopSink(std::string sinkName, std::string config, std::string preloadLibrary)
        : name(std::move(sinkName)), alsaConfig(std::move(config)), preload(std::move(preloadLibrary)) {}
    std::string name;         // the sink's name
    std::string alsaConfig;   // the server's ALSA configuration: it defines the PCM `relay_card`
    std::string preload;      // the library that lets the server schedule the card by timer
};

class PrivatePulse {
public:
    explicit PrivatePulse(const std::vector<std::string>& nullSinks);
    explicit PrivatePulse(const DesktopSink& sink);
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
    // Playback streams the server has created so far (each a client's stream, new or re-made).
    int PlaybackStreamsCreated() const;
    int Pid() const { return pid_; }

private:
    void Start(const std::string& script, std::vector<std::string> env);
    bool Accepts() const;
    void Stop();

    TempFolder folder_;
    std::string server_;
    std::string error_;
    int pid_ = 0;
};
