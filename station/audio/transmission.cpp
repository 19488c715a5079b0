#include "station/audio/transmission.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/clock.h"
#include "platform/codec/codec.h"
#include "platform/locks.h"
#include "station/audio/audio_hooks.h"
#include "station/audio/buffers.h"
#include "station/audio/capture.h"
#include "station/audio/formats.h"
#include "station/audio/mm_text.h"
#include "station/audio/rec_buffer2.h"
#include "station/audio/record_file.h"
#include "station/audio/vox.h"
#include "station/log.h"
#include "station/relay_globals.h"
#include "station/settings.h"

uint32_t InConvertFlags = 0;
std::atomic<uint8_t> Recording{0};
std::atomic<int32_t> SamplesRecorded{0};
double LastFinishTime = 0;

namespace {

// The encoder's stream header, set up again for every block.
platform::StreamHeader AH;
// One live datagram: the command byte and the block (the encoder never gives more than this).
uint8_t Datagram[1 + MaxEncodedBlock];

constexpr int SilenceTailRecords = 8;

// A sound block whose predecessor in the stream was not a sound block is coded from a fresh state,
// which is where the receiver starts its decoder again: at the start of a transmission and after a
// silence. Without it the long-term predictor rebuilds the signal from blocks the receiver never
// had (those encoded outside a transmission, or before a pause), and a steady tone arrives some
// 30 dB down. StartACMRec counts the transmissions; the rest is the capture thread's.
std::atomic<uint32_t> TransmissionStarts{0};
struct EncodedStream {
    uint32_t transmission = 0;  // the transmission the last block was encoded in
    bool lastWasSound = false;  // the last block went into the stream as a sound block
    bool lastHeldBack = false;  // the peer had muted this station's audio for it
};
EncodedStream Encoded;

// Where the block about to be encoded stands in the stream.
struct BlockStart {
    bool fresh = false;    // coded from a fresh state
    bool resumed = false;  // fresh as the first block after a mute, inside a run of sound
};

// After the peer's mute the first block it hears again is fresh as well: its decoder has heard
// nothing of the blocks between. Every stream that kept the blocks of the mute (the store, the
// announcement file) then gets a silence before it, so that its player restarts there too.
BlockStart StartOfBlock(bool sound, bool heldBack, uint32_t transmission) {
    if (transmission != Encoded.transmission) {
        Encoded.transmission = transmission;
        Encoded.lastWasSound = false;
    }
    BlockStart start;
    start.resumed = sound && Encoded.lastWasSound && Encoded.lastHeldBack && !heldBack;
    start.fresh = sound && (!Encoded.lastWasSound || start.resumed);
    Encoded.lastWasSound = false;  // until the block is really distributed as sound
    Encoded.lastHeldBack = heldBack;
    return start;
}

// A kept transmission that ended on a sound block is parted from the next one by one silence, so
// that the receiver of the hand-over restarts its decoder where the encoder restarted.
std::atomic<bool> StoredEndsInSound{false};
// The last command the peer got live was a sound block: its decoder goes on from it. Nothing goes
// out while the peer mutes this station, so a fresh block after the mute is sent behind a silence.
// R_FINISH ends the peer's stream as well. Written by the capture thread, and by FinishWriting.
std::atomic<bool> LiveEndsInSound{false};

// How one live send is made and what its failure is called.
struct LiveSend {
    const char* routine;      // prefix of the "Connection Lost" line
    const char* clientFault;  // server-log line of a fault on the client's send
    bool downEndsLive;        // a server link found down ends the live delivery
};

// Sends one command live to the peer when the link allows it; a short or faulty send ends the
// live delivery (later records are only stored) and drops the link. sendEnabled is the peer's mute
// as the block was encoded. True when the command went out.
bool SendLive(const uint8_t* data, int size, const LiveSend& how, bool sendEnabled) {
    TransmitLink* link = CurrentTransmitLink();
    if (link == nullptr || InRecBuffer == nullptr) return false;
    bool failed = false;
    try {
        if (ServerMode) {
            if (!InRecBuffer->Live || !sendEnabled) return false;
            if (link->ServerLinkUp()) {
                failed = link->SendServerDatagram(data, size) < size;
            } else {
                if (how.downEndsLive) InRecBuffer->Live = 0;
                return false;
            }
        } else {
            if (!link->ClientLoggedIn() || !InRecBuffer->Live || !link->ClientLinkUp() || !sendEnabled) return false;
            platform::CriticalSectionGuard sending(link->ClientSendLock());
            failed = link->SendClientDatagram(data, size) < size;
        }
    } catch (...) {
        SrvLog(ServerMode ? "CompressSrcBuffer: SrvSendBuf Error!" : how.clientFault);
        failed = true;
    }
    if (!failed) {
        LiveEndsInSound = data[0] == StreamSound || data[0] == StreamSoundLast;
        return true;
    }
    InRecBuffer->Live = 0;
    LinkLostAfterFailure(*link, how.routine);
    return false;
}

const LiveSend SilenceSend{"RWriteSilence", "CompressSrcBuffer: UDP CliSendBuf Error!", false};

void DistributeBlock(int last, uint32_t sourceUsed, bool sound, BlockStart start, bool sendEnabled) {
    if (!sound) {
        RWriteSilence();
        return;
    }
    SamplesRecorded += static_cast<int32_t>(sourceUsed / InSrcFmt.blockAlign);
    const uint8_t code = last ? StreamSoundLast : StreamSound;
    const uint8_t silence = StreamSilence;
    TransmitLink* link = CurrentTransmitLink();
    if (link != nullptr && !link->NoUdpLink() && RecBufferEnabled && InRecBuffer != nullptr) {
        if (start.resumed) InRecBuffer->Append(&silence, nullptr, 0);
        InRecBuffer->Append(&code, DstBuffer, DstBufferSize);
        StoredEndsInSound = true;
    }
    if (start.fresh && LiveEndsInSound) SendLive(&silence, 1, SilenceSend, sendEnabled);
    Datagram[0] = code;
    std::memcpy(Datagram + 1, DstBuffer, static_cast<size_t>(DstBufferSize));
    SendLive(Datagram, 1 + DstBufferSize, {"CompressSrcBuffer", "CompressSrcBuffer: CliSendBuf Error!", true},
             sendEnabled);
    // The recording goes on without its file.
    const bool written = (!start.resumed || WriteRecordCommand(silence, nullptr, 0)) &&
                         WriteRecordCommand(code, DstBuffer, DstBufferSize);
    if (!written) AudioReportError("CompressSrcBuffer: R file write Error!");
}

// A failed block is dropped, so that the next captured block starts a fresh one.
bool EncodeFailed(const std::string& text, bool stopCapture) {
    if (stopCapture) ResetCapture();
    SrcFill = 0;
    AudioReportError(text);
    return false;
}

void AppendSilenceTail() {
    if (!RecBufferEnabled || InRecBuffer == nullptr) return;
    const uint8_t silence = StreamSilence;
    for (int i = 0; i < SilenceTailRecords; ++i) InRecBuffer->Append(&silence, nullptr, 0);
    StoredEndsInSound = false;
}

void FinishServer(TransmitLink& link) {
    if (!(link.ServerHasConnections() && link.ServerLinkUp() && InRecBuffer->Live)) {
        AppendSilenceTail();
        MemoLog("FinishWriting: Srv Connection Lost detected ");
        return;
    }
    if (!AudioSendEnabled) return;
    bool lost = false;
    try {
        link.SendServerCommand(StreamFinish, [&lost](bool sent) {
            if (sent) {
                InRecBuffer->ResetWriter();
                LiveEndsInSound = false;
            } else {
                InRecBuffer->Live = 0;
                lost = true;
            }
            return true;
        });
    } catch (...) {
        InRecBuffer->Live = 0;
        SrvLog("FinishWriting : R_FINISH Send Error!");
        lost = true;
    }
    // The reset runs once, after the send lock is left.
    if (lost) LinkLostAfterFailure(link, "FinishWriting");
}

void FinishClient(TransmitLink& link) {
    if (!(link.ClientLinkUp() && link.ClientLoggedIn())) {
        InRecBuffer->Live = 0;
        AppendSilenceTail();
        if (!link.NoUdpLink()) MemoLog("FinishWriting: Cli Connection Lost detected ");
        return;
    }
    if (!InRecBuffer->Live || !AudioSendEnabled) return;
    int sent = 0;
    {
        platform::CriticalSectionGuard sending(link.ClientSendLock());
        try {
            sent = link.SendClientCommand(StreamFinish);
        } catch (...) {
            sent = 0;
        }
    }
    if (sent == 1) {
        InRecBuffer->ResetWriter();
        LiveEndsInSound = false;
        return;
    }
    // A fault and a short send are one failure: one line and one reconnection.
    InRecBuffer->Live = 0;
    AppendSilenceTail();
    LinkLostAfterFailure(link, "FinishWriting");
}

}  // namespace

void StartEncoderStream() {
    InConvertFlags = platform::kConvertBlockAlign | platform::kConvertStart;
    LiveEndsInSound = false;
}

bool FeedSrcBuffer(const uint8_t* data, int32_t byteCount) {
    if (SrcBuffer == nullptr) return false;
    while (byteCount > 0) {
        const int32_t c = std::min(SrcBufferSize - SrcFill, byteCount);
        std::memcpy(SrcBuffer + SrcFill, data, static_cast<size_t>(c));
        SrcFill += c;
        data += c;
        byteCount -= c;
        if (SrcFill == SrcBufferSize && !CompressSrcBuffer(0)) return false;
    }
    return true;
}

bool CompressSrcBuffer(int last) {
    platform::CriticalSectionGuard compressing(CompressLock);
    if (hInStream == nullptr || SrcBuffer == nullptr || DstBuffer == nullptr) return false;
    if (SrcFill != SrcBufferSize || last) {
        SrcFill = SrcBufferSize;
        std::memset(SrcBuffer, BytesPerSample > 1 ? 0 : 128, static_cast<size_t>(SrcBufferSize));
    }
    // The block's place in the stream is known before it is encoded: one reading decides both.
    const int16_t level = InputLevel;
    const uint32_t transmission = TransmissionStarts;
    const bool distributes = Recording == 1;
    const bool sound = distributes && level >= SilenceThreshold;
    // The peer's mute, read once: the block's coding and its send follow the same reading.
    const bool sendEnabled = AudioSendEnabled != 0;
    AH = platform::StreamHeader{};
    AH.source = SrcBuffer;
    AH.sourceLength = static_cast<uint32_t>(SrcFill);
    AH.destination = DstBuffer;
    AH.destinationLength = static_cast<uint32_t>(DstBufferSize);
    platform::MmResult result = hInStream->PrepareHeader(AH);
    if (result != platform::kMmNoError)
        return EncodeFailed("CompressSrcBuffer: acmStreamPrepareHeader Error \r\n" +
                                MmResultText(static_cast<int32_t>(result), 0),
                            true);
    if (last) InConvertFlags = (InConvertFlags & ~platform::kConvertBlockAlign) | platform::kConvertEnd;
    const BlockStart start = StartOfBlock(sound, !sendEnabled, transmission);
    if (start.fresh) InConvertFlags |= platform::kConvertStart;
    result = hInStream->Convert(AH, InConvertFlags);
    InConvertFlags &= ~platform::kConvertStart;
    if (result != platform::kMmNoError) {
        MemoLog(MmResultText(static_cast<int32_t>(result), 0));
        return EncodeFailed("CompressSrcBuffer: acmStreamConvert Error", true);
    }
    if (AH.sourceLengthUsed == 0 && AH.destinationLengthUsed == 0)
        return EncodeFailed("CompressSrcBuffer: !AH.cbSrcLengthUsed Error", true);
    hInStream->UnprepareHeader(AH);
    if (AH.destinationLengthUsed != static_cast<uint32_t>(DstBufferSize))
        return EncodeFailed("CompressSrcBuffer: DstBufferSize != AH.cbDstLengthUsed", false);

    // A transmission that began or ended while the block was encoded does not get it.
    if (distributes && Recording == 1 && TransmissionStarts == transmission) {
        DistributeBlock(last, AH.sourceLengthUsed, sound, start, sendEnabled);
        Encoded.lastWasSound = sound;
    }
    if (VoxOn) VoxUpdate();

    const int32_t used = std::min(static_cast<int32_t>(AH.sourceLengthUsed), SrcFill);
    SrcFill -= used;
    std::memmove(SrcBuffer, SrcBuffer + used, static_cast<size_t>(SrcFill));
    return true;
}

bool RWriteSilence() {
    if (Recording != 1) return true;
    const uint8_t silence = StreamSilence;
    if (RecBufferEnabled && InRecBuffer != nullptr) {
        InRecBuffer->Append(&silence, nullptr, 0);
        StoredEndsInSound = false;
    }
    SendLive(&silence, 1, SilenceSend, AudioSendEnabled != 0);
    if (!WriteRecordCommand(silence, nullptr, 0)) {
        CliLog("RWriteSilence: .rf File write Error!");
        return false;
    }
    return true;
}

void StartACMRec() {
    TransmitLink* link = CurrentTransmitLink();
    if (link == nullptr || link->NoUdpLink()) return;
    if (!CreateRecordFiles()) AudioReportError("StartACMRec: File create failure!");
    ++TransmissionStarts;
    Recording = 1;
    const bool reachable = ServerMode ? link->ServerHasConnections() : link->ClientLoggedIn();
    if (reachable) {
        if (AudioSendEnabled) link->SendRxOn();
    } else {
        MemoLog("No connection!");
    }
    if (InRecBuffer == nullptr) return;
    if (InRecBuffer->Live) {
        InRecBuffer->ResetWriter();
        StoredEndsInSound = false;
        return;
    }
    if (InRecBuffer->Size - InRecBuffer->WritePos() < 641) AudioReportError("InRecBuffer is not sent! No more place!");
    if (InRecBuffer->WriteCount() > 0 && StoredEndsInSound) {
        const uint8_t silence = StreamSilence;
        InRecBuffer->Append(&silence, nullptr, 0);
        StoredEndsInSound = false;
    }
}

void FinishWriting() {
    TransmitLink* link = CurrentTransmitLink();
    if (link != nullptr && InRecBuffer != nullptr) {
        if (ServerMode) FinishServer(*link);
        else FinishClient(*link);
    }
    CloseRecordFile();
    SamplesRecorded = 0;
    LastFinishTime = platform::MonotonicNow();
}
