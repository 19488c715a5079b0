/*
 * Installs the PTT on and off routines as the reception owner's key action.
 */
#include "station/radio/reception_keying.h"

#include "station/audio/reception_events.h"
#include "station/radio/ptt.h"

void InstallReceptionKeying() {
    SetRadioKeyAction([](bool on) {
        if (on) SetPTTOn();
        else SetPTTOff();
    });
}
