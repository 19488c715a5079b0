// The server's command dispatch as far as the link needs it: R_PING is answered, so that a linked
// client is not timed out; every other code is ignored (only its byte was taken).
#include "station/net/command_dispatch.h"

#include "station/net/command_codes.h"
#include "station/net/tcp_transport.h"

void ServerDispatch(int socketHandle, int /*connectionIndex*/, uint8_t code) {
    switch (code) {
    case R_PING: {
        const uint8_t answer = R_PING_OK;
        SrvSendBuf(socketHandle, &answer, 1);
        break;
    }
    default:
        break;
    }
}
