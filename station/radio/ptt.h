// PTT, the F lines and the muting of the outgoing audio.
#pragma once

extern double LastPttTime;  // monotonic day count of the last PTT change

void SetPTTOn();
void SetPTTOff();
void F1Click();
void F2Click();
void F3Click();
void SetOutOn();
void SetOutOff();
