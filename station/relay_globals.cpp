#include "station/relay_globals.h"

#include "common/lang_loader.h"

stABONx_t stABONx[PeerTableRows];
stABONS_t stABONS[PasswordTableRows];
int32_t maxAb = 0;
int32_t ConnectedCount = 0;

TLangLoader* LangLoader = nullptr;

// The GuiThreadOnly locks are taken by the GUI thread alone, which may keep them across its own
// nested waits; every other one is never held across a wait (see platform::LockScope).
platform::MultiReadExclusiveWriteSync AbonLock;
platform::MultiReadExclusiveWriteSync CliLock{platform::LockScope::GuiThreadOnly};

platform::CriticalSection SrvLogLock;
platform::CriticalSection CliLogLock;
platform::CriticalSection SrvReadLock{platform::LockScope::GuiThreadOnly};
platform::CriticalSection CliReadLock{platform::LockScope::GuiThreadOnly};
platform::CriticalSection CompressLock;
platform::CriticalSection OptionsLock;
platform::CriticalSection OwnAdvLock;
platform::CriticalSection PeerAdvLock{platform::LockScope::GuiThreadOnly};

const std::string VersionText = "KQ v 1.11 DEMO";
std::string LocalAddrText = "Local";
std::string LocalIP = "127.0.0.1";
std::string ServerUdpIP = "127.0.0.1";
std::string ReconnectHost;
std::string StatusText;

std::atomic<uint8_t> WorkRunning{0};
std::atomic<uint8_t> UdpThreadRun{1};
std::atomic<uint8_t> UdpThreadRun2{1};
std::atomic<uint8_t> ScrollLockState{0};
std::atomic<uint8_t> BeginWorkWaiting{0};

void ResetLifeCycleFlags() {
    WorkRunning = 0;
    UdpThreadRun = 1;
    UdpThreadRun2 = 1;
    BeginWorkWaiting = 0;
}

void InitRelayGlobals() {
    // The language loader lives until the process ends: captions may be asked for at any time.
    if (LangLoader == nullptr) LangLoader = new TLangLoader();
    ClearPeerTable();
    for (auto& row : stABONS) row = stABONS_t{};
}

void ClearPeerTable() {
    platform::WriteGuard guard(AbonLock);
    for (auto& row : stABONx) row = stABONx_t{};
    maxAb = 0;
    ConnectedCount = 0;
}
