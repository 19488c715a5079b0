// The sound server of Debian 12's desktop, run privately as that desktop runs it: a message bus,
// PipeWire at 48 kHz with a quantum of 1024, its session manager and its pulse server, all on
// sockets in a temporary folder of their own. Its one sink is an ALSA PCM of the test's
// configuration (the plugin card with mmap access), what the card played being the card's own
// record. The programs come from the folder scripts/fetch_pipewire.sh unpacked them into; without
// them Missing() says why and the test skips. While the object lives, this process reaches the
// server through its ALSA plugin (ClientAlsaConfig) and through its pulse server (PULSE_SERVER).
// Each program is stopped by its pid at the end.
#pragma once

#include <string>
#include <vector>

#include "tests/common/temp_folder.h"

class PrivatePipeWire {
public:
    // `root`: the unpacked packages; `cardConfig`: an ALSA configuration that defines the PCM
    // `relay_card`, the sink `sinkName` plays into.
    PrivatePipeWire(const std::string& root, const std::string& sinkName, const std::string& cardConfig);
    ~PrivatePipeWire();
    PrivatePipeWire(const PrivatePipeWire&) = delete;
    PrivatePipeWire& operator=(const PrivatePipeWire&) = delete;

    // Empty when the programs are there; otherwise what is missing, for the skip.
    static std::string Missing(const std::string& root);

    bool Started() const { return error_.empty(); }
    const std::string& Error() const { return error_; }
    // "unix:<folder>/native"
    const std::string& PulseServer() const { return pulseServer_; }
    // An ALSA configuration for a client of this process: the system's own without the files of
    // /etc/alsa/conf.d (one there sends `default` to any pulse server that answers), the PCM type
    // `pipewire` of the unpacked plugin, then `extra`.
    std::string ClientAlsaConfig(const std::string& extra) const;
    // The logs of the server, its session manager and its pulse server, for a failure message.
    std::string Log() const;

private:
    int Spawn(const std::vector<std::string>& args, const std::string& logName, std::vector<std::string> env);
    bool SessionReady(std::vector<std::string> env, const std::string& sinkName);
    void Stop();

    TempFolder folder_;
    std::string root_;
    std::string libDir_;
    std::string pulseServer_;
    std::string error_;
    std::vector<int> pids_;  // in the order started; stopped the other way round
    std::vector<std::pair<std::string, std::string>> clientEnv_;
};
