// The station's globals as a first start without an options file has them, put back through the
// station's own reset routines, so that an in-process test never works from what an earlier test
// of the same program left behind.
#pragma once

#include "station/ui/lifecycle.h"
#include "station/net/tcp_state.h"
#include "station/net/udp_link.h"
#include "station/options/identity.h"
#include "station/relay_globals.h"
#include "station/settings.h"

inline void ResetToFirstStart() {
    ResetLifecycleState();
    ResetUdpLinkState();
    ResetTcpLinkState();
    ResetLoadTimeSettings();
    SetDefaultSettings();
    FillPasswordTable();
    ClearPeerTable();
}
