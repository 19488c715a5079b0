// IPv4 UDP sockets for the audio link: create, bind, connect, send, send-to, the bytes waiting, a
// receive that never blocks, and a wait for a datagram that a wake-up from another thread ends. Sockets are named by handles that this layer issues: never 0, never
// given to two sockets of one process, so a handle kept by a late sender can never reach a socket
// opened after it was closed. Every call on one socket runs whole against its Close.
#pragma once

#include <cstdint>
#include <string>

namespace platform::udp {

// An IPv4 address in host byte order and a port.
struct Endpoint {
    uint32_t Address = 0;
    uint16_t Port = 0;
};

inline constexpr uint32_t AnyAddress = 0;  // bind to every local address

// Dotted text to an address as the classic inet_addr reads it ("127.1" and hex parts included);
// false for text that is no address.
bool ParseIpv4(const std::string& text, uint32_t& address);
// The dotted decimal form, "a.b.c.d".
std::string FormatIpv4(uint32_t address);

// Each call returns 0 or the system's error code.
int Create(int& handle);
int Bind(int handle, const Endpoint& local);
int Connect(int handle, const Endpoint& remote);

// The address and port the socket is bound to (port 0 binds any free one): 0 or the error code.
int LocalEndpoint(int handle, Endpoint& local);

// The bytes sent, or -1 (the reason in LastError()). A closed or unknown handle gives -1.
int Send(int handle, const void* data, int size);
int SendTo(int handle, const void* data, int size, const Endpoint& to);

// The size of the next datagram (FIONREAD), 0 when none waits or the next one is empty; -1 when
// the call fails or the handle is closed.
int BytesWaiting(int handle);
// One datagram, at most size bytes of it, without waiting: its length (0 for an empty datagram),
// or -1 when none waits or the call fails. Empty datagrams are taken off the queue like others.
int ReceiveFrom(int handle, void* data, int size, Endpoint& from);

// Closes the socket; a call still running on it finishes first, and a wait on it ends at once.
// Unknown handles are ignored.
void Close(int handle);

// A wake-up that a receive wait watches besides its socket. Signal may come from any thread; it
// stays set until Clear, so a signal given just before the wait began still ends it.
class WakeEvent {
public:
    WakeEvent();
    ~WakeEvent();
    WakeEvent(const WakeEvent&) = delete;
    WakeEvent& operator=(const WakeEvent&) = delete;

    void Signal();
    void Clear();
    int Id() const { return id_; }  // for the wait only

private:
    int id_ = -1;
};

enum class WaitResult {
    Readable,  // a datagram (an empty one too) waits on the socket
    Woken,     // the wake-up was signalled
    TimedOut,  // the time passed
    Closed,    // the handle names no open socket, or it was closed during the wait
    Failed,    // the wait itself failed (the reason in LastError())
};

// Waits, without taking up the processor, until a datagram waits on the socket, wake is signalled,
// the socket is closed or timeoutMs pass (a negative time: no limit). Handle 0 waits for the wake-up
// or the time only. Nothing is read.
WaitResult WaitReadable(int handle, const WakeEvent& wake, int timeoutMs);

// The error code of the last failed call on this thread.
int LastError();

// Sockets still open; for tests that check that nothing leaks.
int OpenCount();

}  // namespace platform::udp
