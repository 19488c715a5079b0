// Stand-ins: the radio is not driven yet.
#include "station/radio/ptt.h"

void SetPTTOn() {}
void F1Click() {}
void F2Click() {}
void F3Click() {}
