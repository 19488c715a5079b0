// A private Wayland compositor for one test: weston on its headless back end (no screen, no input
// devices), listening on a socket of its own name in a runtime folder of its own, so that a station
// started with that WAYLAND_DISPLAY and XDG_RUNTIME_DIR shows its window there.
#pragma once

#include <string>

class WaylandCompositor {
public:
    WaylandCompositor() = default;
    ~WaylandCompositor();  // ends the compositor, reaps it and removes its runtime folder
    WaylandCompositor(const WaylandCompositor&) = delete;
    WaylandCompositor& operator=(const WaylandCompositor&) = delete;

    // Starts the compositor; false when it does not accept connections within boundMs. Why is in
    // Failure() and the compositor's own output in Log().
    bool Start(int boundMs);
    // The WAYLAND_DISPLAY and XDG_RUNTIME_DIR of a client of this compositor.
    const std::string& SocketName() const { return socket_; }
    const std::string& RuntimeFolder() const { return runtime_; }
    const std::string& Failure() const { return failure_; }
    std::string Log() const;

private:
    int pid_ = 0;
    std::string runtime_;
    std::string socket_;
    std::string failure_;
};
