/*
 * Sends a file to the peer as one R_FILE message. SendFile loads the file, builds the frame with
 * BuildRFile and hands it to the server's or the client's sender, chosen by ServerMode. Both
 * senders fill one SendOutcome. A short or throwing send drops the link, while a send skipped
 * because the link is down only makes SendFile return false.
 */
#include "station/net/file_send.h"

#include <span>
#include <vector>

#include "platform/files.h"
#include "station/log.h"
#include "station/net/message_limits.h"
#include "station/net/messages.h"
#include "station/net/tcp_state.h"
#include "station/net/tcp_transport.h"
#include "station/net/transmit_peer.h"
#include "station/net/udp_link.h"
#include "station/relay_globals.h"
#include "station/settings.h"

namespace {

// made: a send call was reached; failed: the latest send came short or threw.
struct SendOutcome {
    bool made = false;
    bool failed = false;
};

void SendFromServer(const std::vector<uint8_t>& message, SendOutcome& outcome) {
    const int length = static_cast<int>(message.size());
    // A message at or above FileMessageSendLimit is not sent, which leaves made false.
    if (!(UdpLink1 && ServerSocketActive() && length < FileMessageSendLimit)) return;
    try {
        VisitLoggedInPeers([&](int handle) {
            const int sent = SrvSendBuf(handle, message.data(), length);
            outcome.made = true;
            CliLog("Srv Send = " + std::to_string(length));
            outcome.failed = sent != length;
            return !outcome.failed;
        });
    } catch (...) {
        SrvLog("SendFile: SrvSendBuf Error!");
        outcome.failed = true;
    }
}

void SendFromClient(const std::vector<uint8_t>& message, SendOutcome& outcome) {
    const int length = static_cast<int>(message.size());
    if (!(CliLoggedIn == 1 && UdpLink2 && length < FileMessageSendLimit)) return;
    platform::CriticalSectionGuard sending(CliSendLock);
    try {
        // Checked again under the lock, because the client link can go down between the first
        // check and taking CliSendLock.
        if (!(ClientSocketActive() && UdpLink2)) return;
        const int sent = CliSendBuf(message.data(), length);
        outcome.made = true;
        CliLog("Cli  Send = " + std::to_string(length));
        outcome.failed = sent != length;
    } catch (...) {
        CliLog("SendFile: CliSendBuf Error!");
        outcome.failed = true;
    }
}

}  // namespace

bool SendFile(const std::string& fileName) {
    SendOutcome outcome;
    std::string data;
    // A file too large for any message is not even loaded.
    const int64_t size = platform::FileSizeOf(fileName);
    // size > 0 also turns away an empty file.
    if (size > 0 && size < FileMessageSendLimit && platform::ReadWholeFile(fileName, data) && !data.empty()) {
        const std::vector<uint8_t> message =
            BuildRFile(fileName, std::span(reinterpret_cast<const uint8_t*>(data.data()), data.size()));
        if (!message.empty()) {
            // message.size() - 5 is N, the frame after the command byte and its 4-byte length.
            CliLog("send Fi Le = " + std::to_string(message.size() - 5));
            if (ServerMode) SendFromServer(message, outcome);
            else SendFromClient(message, outcome);
        }
    }
    if (outcome.failed) DropLinkAfterFailure("SendFile");
    return outcome.made && !outcome.failed;
}
