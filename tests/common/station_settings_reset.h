// The settings that only the program's load gives a value (SetDefaultSettings leaves them alone),
// put back to those values, so that a test works from them as a freshly loaded program does.
#pragma once

#include "station/settings.h"

inline void RestoreLoadTimeSettings() {
    PttOffTime = 0.0006;  // the default client time-out is taken from it
    StayServerOn = 1;
    LptBase = 888;
    ReconnectPeriod = 10;
    OwnAdvOn = 0;
    OwnAdvInterval = 1;
    PeerAdvOn = 1;
    PeerAdvInterval = 1;
    StationNIC = "001";
    StationPassword.clear();
    SlotPasswordPrefix = "581736204915";
    PlayAllowed = 1;
}
