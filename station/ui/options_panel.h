// State of the options panel while it is open (its handlers are members of TForm1).
#pragma once

#include <cstdint>

extern int32_t PendingInDevN;   // input device chosen on the panel; InDevN takes it on Apply
extern int32_t PendingOutDevN;  // output device chosen on the panel; OutDevN takes it on Apply
