// Station-wide objects built once at program start, and the life-cycle state of the station.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/locks.h"

// One row of the peer table; slots 1 to 200 are used, row 201 stays empty.
struct stABONx_t {
    std::string Name;       // the peer's nick after its login, "Unknown" until then
    int32_t ConnIndex = 0;  // position in the server's connection list when it connected
    std::string IP;         // remote IPv4 address, dotted decimal
    int32_t Port = 0;       // remote TCP port
    int32_t Handle = 0;     // socket handle of the connection; 0 marks a free slot
    uint8_t Flags = 0;      // bit 0: slot holds a connection; bit 1: logged in
    double LastRead = 0.0;  // monotonic day count of the last read
    double LastActive = 0.0;// monotonic day count of the connection or other activity
    uint8_t ReadSeen = 0;
    std::string LoginPassword;  // the password the peer logged in with; its UDP hello must carry it
};

// One row of the password table; slots 1 to 299 are used, 1 to 3 are the admitted passwords.
struct stABONS_t {
    std::string Password;
    std::string Nic;
};

inline constexpr int PeerTableRows = 202;
inline constexpr int PasswordTableRows = 300;

extern stABONx_t stABONx[PeerTableRows];  // guarded by AbonLock
extern stABONS_t stABONS[PasswordTableRows];  // slots 1 to 3 rewritten under AbonLock
extern int32_t maxAb;           // highest slot in use; guarded by AbonLock
extern int32_t ConnectedCount;  // accepted connections; guarded by AbonLock

// Empties every row of the peer table and its counters, under AbonLock.
void ClearPeerTable();

extern platform::MultiReadExclusiveWriteSync AbonLock;  // the peer table and its counters
extern platform::MultiReadExclusiveWriteSync CliLock;   // one client read event, one client ping

// Critical sections, in the order they are created.
extern platform::CriticalSection SrvLogLock;   // appends to the server log
extern platform::CriticalSection CliLogLock;   // appends to the client log
extern platform::CriticalSection SrvReadLock;  // one server read event
extern platform::CriticalSection CliReadLock;  // one client read event
extern platform::CriticalSection CompressLock; // encoding and distribution of one block
extern platform::CriticalSection OptionsLock;  // reading and writing the options file
extern platform::CriticalSection OwnAdvLock;   // the own announcement file
extern platform::CriticalSection PeerAdvLock;  // the peer's announcement file

// Fixed texts.
extern const std::string VersionText;
extern std::string LocalAddrText;  // "Local", or the server's address on the last admitted login
extern std::string LocalIP;        // address UDP socket 1 binds to
extern std::string ServerUdpIP;    // server address the client's UDP link talks to
extern std::string ReconnectHost;  // host the client connects to, set by BeginWork
extern std::string StatusText;     // the text last built for status-bar panel 0

// Life cycle.
extern std::atomic<uint8_t> WorkRunning;     // BeginWork has started everything
extern std::atomic<uint8_t> UdpThreadRun;    // run flag of the server's UDP thread
extern std::atomic<uint8_t> UdpThreadRun2;   // run flag of the client's UDP thread
extern std::atomic<uint8_t> ScrollLockState; // the Scroll Lock state keying compares against
extern std::atomic<uint8_t> BeginWorkWaiting;// BeginWork waits in its connection panel
// Puts the life-cycle flags above back to their load-time values.
void ResetLifeCycleFlags();

// Builds the objects above; called first thing in main, before the application exists.
void InitRelayGlobals();
