// Test helpers for the socket components: a bounded event pump and a raw POSIX peer on 127.0.0.1.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace nettest {

// Runs the GUI thread's events until done() or the time is up; true when done() came true.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 5000);
void PumpFor(int ms);

// A plain blocking socket on the loopback address, playing the other end.
class RawPeer {
public:
    RawPeer() = default;
    explicit RawPeer(int fd) : fd_(fd) {}
    RawPeer(RawPeer&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    RawPeer& operator=(RawPeer&& other) noexcept;
    ~RawPeer();

    // receiveBuffer > 0 shrinks the socket's receive buffer before connecting.
    static RawPeer Connect(int port, int receiveBuffer = 0);
    // As Connect, from the loopback address `from` (127.x.y.z) instead of 127.0.0.1.
    static RawPeer ConnectFrom(const std::string& from, int port, int receiveBuffer = 0);

    bool Valid() const { return fd_ >= 0; }
    int LocalPort() const;
    int RemotePort() const;
    void Send(const std::string& bytes);
    // Sends all the bytes within timeoutMs; false when the other end has gone (closed or reset) or
    // the time ran out first.
    bool SendWithin(const std::string& bytes, int timeoutMs);
    // Whatever arrives within timeoutMs, up to max bytes; stops early once something came.
    std::string ReadSome(int timeoutMs, size_t max = 65536);
    // Reads until count bytes came or the time is up.
    std::string ReadExactly(size_t count, int timeoutMs);
    // Reads and counts everything until the other end's close (or the time is up).
    size_t CountToEnd(int timeoutMs);
    // True when the other end's close (end of stream) is seen within timeoutMs.
    bool WaitForEnd(int timeoutMs);
    // As WaitForEnd, but reads nothing: what the other end sent stays unread, so a peer that does
    // not read can tell that it was dropped from a connection still up.
    bool WaitForEndUnread(int timeoutMs) const;
    // In-process tests: the socket of this process at the other end of this peer's connection gets
    // a send buffer of `bytes` (the system doubles it), so that what it does not take waits in the
    // station's own queue. False when no such socket is found.
    bool ShrinkOtherEndSendBuffer(int bytes) const;
    // Closes with SO_LINGER 0, so the other end receives a reset.
    void Reset();
    void Close();

private:
    int fd_ = -1;
};

// A listening socket on 127.0.0.1 at a free port.
class RawListener {
public:
    // receiveBuffer > 0 shrinks the receive buffer of the connections it accepts.
    explicit RawListener(int receiveBuffer = 0);
    ~RawListener();
    RawListener(const RawListener&) = delete;
    RawListener& operator=(const RawListener&) = delete;

    int Port() const { return port_; }
    // Waits at most timeoutMs for a connection; an invalid peer when none came.
    RawPeer Accept(int timeoutMs);

private:
    int fd_ = -1;
    int port_ = 0;
};

}  // namespace nettest
