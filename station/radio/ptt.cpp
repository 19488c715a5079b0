// Stand-ins: the radio is never keyed yet, so releasing it has nothing to do.
#include "station/radio/ptt.h"

double LastPttTime = 0;

void SetPTTOff() {}
void SetOutOn() {}
void SetOutOff() {}
