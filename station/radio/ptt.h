// PTT, the F lines and the muting of the outgoing audio.
#pragma once

extern double LastPttTime;  // monotonic day count of the last PTT change

void SetPTTOff();
void SetOutOn();
void SetOutOff();
