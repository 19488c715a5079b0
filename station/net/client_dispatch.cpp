// The client's command dispatch as far as the link needs it: R_PING_OK lets pending window
// messages run; every other code is ignored (only its byte was taken).
#include "station/net/command_dispatch.h"

#include "platform/gui.h"
#include "station/net/command_codes.h"

void ClientDispatch(uint8_t code) {
    switch (code) {
    case R_PING_OK:
        platform::ProcessMessages();
        break;
    default:
        break;
    }
}
