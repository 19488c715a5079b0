#include "station/net/store_forward.h"

#include <string>

#include "platform/gui.h"
#include "station/audio/buffers.h"
#include "station/audio/formats.h"
#include "station/audio/rec_buffer2.h"
#include "station/audio/reception.h"
#include "station/audio/transmission.h"
#include "station/log.h"
#include "station/net/command_codes.h"
#include "station/net/tcp_state.h"
#include "station/net/tcp_transport.h"
#include "station/net/transmit_peer.h"
#include "station/net/udp_link.h"
#include "station/relay_globals.h"
#include "station/settings.h"

std::atomic<uint8_t> InRecBufferSending{0};

namespace {

// Status of a hand-over: 0 nothing sent yet, 1 a pass that may go on, negative after a failure.
constexpr int ServerSendFailed = -1;
constexpr int ClientNotLinked = -2;
constexpr int ClientDatagramFailed = -7;
constexpr int ClientRadioCommandFailed = -8;
constexpr int NotARecord = -5;

struct HandOver {
    int n = 0;        // records stored when it started
    int i = 0;        // records read so far
    int last = 0;     // the record count at the end of the last pass
    int status = 0;
    bool first = true;
};

std::string Counts(const HandOver& h) {
    return " BufDone= " + std::to_string(h.i) + " BufLen3= " + std::to_string(h.n) + " BufLen4= " +
           std::to_string(h.last);
}

// Reads the next record into record; its length, 0 for nothing to send, NotARecord for a code of
// another kind.
int ReadRecord(RecBuffer2& buffer, uint8_t* record, HandOver& h) {
    record[0] = 0;
    int len = buffer.Read(record, 1);
    ++h.i;
    switch (record[0]) {
    case R_SOUND:
    case R_SOUND_LAST:
        if (OutBlockSize > 0 && OutBlockSize < MaxEncodedBlock && buffer.Read(record + 1, OutBlockSize) == OutBlockSize)
            return OutBlockSize + 1;
        SrvLog(record[0] == R_SOUND ? "SendTCPInRecBuffer: R_SOUND Block read error "
                                    : "SendTCPInRecBuffer: R_SOUND_LAST Block read error ");
        return 0;
    case R_SILENCE:
    case R_FINISH: return 1;
    case 0:
    case 3: return len;
    default:
        SrvLog("SendTCPInRecBuffer: Cmd38 = " + std::to_string(record[0]) + Counts(h));
        return NotARecord;
    }
}

void SendFromServer(const uint8_t* record, int len, HandOver& h) {
    if (!(UdpLink1 && ServerSocketActive() && AudioSendEnabled)) return;
    h.status = 1;
    try {
        // The radio command goes to every logged-in peer, the record once: socket 1 is linked to
        // one peer, and a send per logged-in peer would give it each record twice or more.
        bool recordSent = false;
        VisitLoggedInPeers([&](int handle) {
            const uint8_t keyRadio = R_COMMAND_ABON_PTT_ON;
            if (h.first && SrvSendBuf(handle, &keyRadio, 1) != 1) {
                h.status = ServerSendFailed;
                return false;
            }
            if (recordSent) return true;
            recordSent = true;
            if (UdpSend1(record, len) != len) {
                h.status = ServerSendFailed;
                return false;
            }
            return true;
        });
    } catch (...) {
        SrvLog("SendUDPInRecBuffer: SrvSendBuf Error!");
        h.status = ServerSendFailed;
    }
}

void SendFromClient(const uint8_t* record, int len, HandOver& h) {
    h.status = 1;
    if (!(CliLoggedIn == 1 && UdpLink2)) {
        h.status = ClientNotLinked;
        return;
    }
    const bool wellFormed = (len == 1 && record[0] == R_SILENCE) ||
                            (len == OutBlockSize + 1 && (record[0] == R_SOUND || record[0] == R_SOUND_LAST));
    if (!wellFormed) {
        MemoLog("KQ = " + std::to_string(len) + Counts(h));
        return;
    }
    if (!(ClientSocketActive() && UdpLink2 && AudioSendEnabled)) return;
    try {
        platform::CriticalSectionGuard sending(CliSendLock);
        const uint8_t keyRadio = R_COMMAND_ABON_PTT_ON;
        // The record goes even when the radio command did not.
        if (h.first && CliSendBuf(&keyRadio, 1) != 1) h.status = ClientRadioCommandFailed;
        if (UdpSend2(record, len) != len) h.status = ClientDatagramFailed;
    } catch (...) {
        SrvLog("SendUDPInRecBuffer: CliSendBuf Error!");
        h.status = ServerSendFailed;
    }
}

void SendRecord(const uint8_t* record, int len, HandOver& h) {
    if (ServerMode) SendFromServer(record, len, h);
    else SendFromClient(record, len, h);
    if (h.status > 0) h.first = false;
}

// A transmission is being stored behind the hand-over, which has caught up with it: its last
// record is not held back (it is no tail of silences but the sound the peer hears next).
bool CaughtUpWithRecording(RecBuffer2& buffer, const HandOver& h) {
    return Recording == 1 && buffer.WriteCount() == h.i + 1;
}

// The end of a hand-over, after the datagrams that carried it and in their stream: the peer plays
// its queue out and releases its radio at once, rather than when its playout watchdog has waited.
void SendEndOfHandOver(HandOver& h) {
    const uint8_t finish = R_FINISH;
    try {
        if (ServerMode) {
            if (!(UdpLink1 && ServerSocketActive() && AudioSendEnabled)) return;
            // Once, as each record went, while a logged-in peer is there.
            VisitLoggedInPeers([&h, &finish](int) {
                if (UdpSend1(&finish, 1) != 1) h.status = ServerSendFailed;
                return false;
            });
            return;
        }
        if (!(CliLoggedIn == 1 && ClientSocketActive() && UdpLink2 && AudioSendEnabled)) return;
        platform::CriticalSectionGuard sending(CliSendLock);
        if (UdpSend2(&finish, 1) != 1) h.status = ClientDatagramFailed;
    } catch (...) {
        SrvLog(ServerMode ? "SendUDPInRecBuffer: SrvSendBuf Error!" : "SendUDPInRecBuffer: CliSendBuf Error!");
        h.status = ServerSendFailed;
    }
}

void GiveUpStoredRecords(RecBuffer2& buffer) {
    buffer.Live = 1;
    buffer.ResetWriter();
    buffer.ResetReader();
}

}  // namespace

int SendTCPInRecBuffer() {
    RecBuffer2* buffer = InRecBuffer;
    if (buffer == nullptr) return 0;
    if (InRecBufferSending) {
        GiveUpStoredRecords(*buffer);
        return 0;
    }
    InRecBufferSending = 1;
    HandOver h;
    h.n = buffer->WriteCount();
    buffer->ResetReader();

    bool joinedLive = false;
    if (h.n > 5 && !buffer->Live) {
        uint8_t record[1 + MaxEncodedBlock];
        // The count is read again on every pass, so records appended meanwhile go too; the last
        // stored record is never read.
        do {
            const int len = ReadRecord(*buffer, record, h);
            if (len > 0) SendRecord(record, len, h);
            // The 10 ms between records pass with no lock held.
            DelayMs(10);
            h.last = buffer->WriteCount();
            if (h.status > 0 && CaughtUpWithRecording(*buffer, h)) {
                // The transmission being stored goes on live, with no record lost or sent twice
                // at the seam: the capture distributes no block while the last stored ones go and
                // the buffer turns live, so the far decoder stays in step with the encoder.
                platform::CriticalSectionGuard distributing(CompressLock);
                while (buffer->WriteCount() > h.i && h.status > 0) {
                    const int lastLen = ReadRecord(*buffer, record, h);
                    if (lastLen > 0) SendRecord(record, lastLen, h);
                }
                if (h.status > 0) {
                    GiveUpStoredRecords(*buffer);
                    joinedLive = true;
                    SrvLog("SendUDPInRecBuffer: handed over " + std::to_string(h.i) +
                           " records, the transmission being stored goes on live");
                }
            }
        } while (!joinedLive && buffer->WriteCount() > h.i + 1 && h.status > 0);
    }

    buffer->ResetReader();
    const bool handedOver = h.i > h.n - 2 || h.n < 6;
    // A stored transmission that ended is closed for the peer; one that goes on live ends with its
    // own R_FINISH.
    if (handedOver && !joinedLive && h.n > 5 && h.status > 0) SendEndOfHandOver(h);
    if (h.status < 0) DropLinkAfterFailure("SendUDPInRecBuffer");
    if (handedOver) GiveUpStoredRecords(*buffer);
    InRecBufferSending = 0;
    return h.i;
}
