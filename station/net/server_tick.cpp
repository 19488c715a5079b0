// The server tick (Timer1, 5 s): at the first peer that has not logged in within LoginTimeOut,
// or has been silent for PeerTimeOut, that connection is dropped (the whole server with it when
// the peer had logged in); then, on every station, the peer's announcement is played when due.
#include <QTimer>

#include <cstdio>
#include <string>

#include "platform/clock.h"
#include "platform/gui.h"
#include "platform/net/tcp_server.h"
#include "station/net/link.h"
#include "station/net/link_view.h"
#include "station/net/tcp_link.h"
#include "station/net/tcp_transport.h"
#include "station/net/tick_guard.h"
#include "station/audio/announcements.h"
#include "station/audio/capture.h"
#include "station/net/udp_link.h"
#include "station/radio/ptt.h"
#include "station/relay_globals.h"
#include "station/settings.h"
#include "station/log.h"

namespace {

bool TimedOut(const stABONx_t& row, double now) {
    const double readGap = now - row.LastRead;
    const double activityGap = now - row.LastActive;
    return readGap > PeerTimeOut || (readGap > LoginTimeOut && (row.Flags & 2u) == 0) ||
           (activityGap > PeerTimeOut && UdpLink1);
}

// A span of days as a time of day, "h:mm:ss".
std::string TimeText(double days) {
    if (days < 0) days = 0;
    const long long seconds = static_cast<long long>(days * 86400.0) % 86400;
    char text[16];
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60, seconds % 60);
    return text;
}

// The connection index of every row from `from` to maxAb, looked up again by handle.
void RefreshConnIndex(int from) {
    for (int k = from; k <= maxAb; ++k) {
        const int index = FindConnectionIndex(stABONx[k].Handle);
        if (index >= 0) stABONx[k].ConnIndex = index;
    }
}

// Drops the timed-out peer (every peer when it had logged in); false when that failed and the
// scan goes on.
bool DropTimedOutPeer(int handle, bool loggedIn, double checkedAt) {
    try {
        DropAfterTrouble(handle, loggedIn);
        DelayMs(50);
        platform::SleepMs(50);
        return true;
    } catch (const std::exception&) {
    }
    platform::WriteGuard guard(AbonLock);
    const int slot = FindPeerSlot(handle, maxAb);
    if (slot < 0) return true;
    stABONx_t& row = stABONx[slot];
    if (row.Flags & 1u) {
        SrvLog("SrvTimeOFF1: ERROR Closing " + LogSafe(row.Name));
        row.Flags &= static_cast<uint8_t>(~1u);
        row.LastRead = checkedAt;  // times out again one PeerTimeOut later
        return false;
    }
    SrvLog("SrvTimeOFF1: ERROR Closing, Removing " + LogSafe(row.Name));
    for (int k = slot; k <= maxAb; ++k) stABONx[k] = stABONx[k + 1];
    --maxAb;
    RefreshConnIndex(slot);
    return true;
}

// One slot per tick at most. AbonLock is left before the drop, whose reset pumps messages for 500 ms:
// a handler nested there may wait for SrvSendLock while a worker holds it and waits for AbonLock.
void CheckPeerTimeOuts() {
    if (!SrvReadIdle || !TheLink->ServerSocket1->Active()) return;
    int next = 1;
    for (;;) {
        int handle = 0;
        bool loggedIn = false;
        double checkedAt = 0;
        {
            platform::WriteGuard guard(AbonLock);
            int found = -1;
            for (int i = next; i <= maxAb; ++i) {
                checkedAt = platform::MonotonicNow();
                if (TimedOut(stABONx[i], checkedAt)) {
                    found = i;
                    break;
                }
            }
            if (found < 0) return;
            const stABONx_t& row = stABONx[found];
            handle = row.Handle;
            loggedIn = (row.Flags & 2u) != 0;
            next = found + 1;
            SrvLog("SrvTimeOFF1: Try to Disconnect " + LogSafe(row.Name) + " :" + row.IP +
                   " H:" + std::to_string(row.Handle));
        }
        if (DropTimedOutPeer(handle, loggedIn, checkedAt)) return;
    }
}

}  // namespace

// The server tick (5 s): peers that timed out are dropped; the peer's announcement plays when due.
void StationLink::Timer1Timer() {
    static bool running = false;
    TickGuard tick(running);
    if (!tick.Entered()) return;
    platform::ProcessMessages();
    CheckPeerTimeOuts();
    DelayMs(30);
    platform::ProcessMessages();
    Timer1->stop();

    const double now = platform::MonotonicNow();
    if (now - LastAdvTime > PeerAdvInterval * SettingsMinute && now - LastPttTime > AdvQuietTime &&
        now - LastFinishTime > AdvQuietTime && !Recording) {
        LastAdvTime = platform::MonotonicNow();
        if (PeerAdvOn && PlayAllowed) PlayAdvertisement();
    }
    if (LinkView* view = CurrentLinkView()) view->AdvTimeShown(TimeText(now - LastAdvTime));
    Timer1->start();
}
