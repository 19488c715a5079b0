// Encoding and distribution of captured blocks: silence suppression, the live datagrams, the
// store-and-forward buffer, the recording file, the end of a transmission, and encoder failures.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "platform/clock.h"
#include "platform/wave_format.h"
#include "station/audio/levels.h"
#include "station/audio/record_file.h"
#include "station/relay_globals.h"
#include "tests/common/gsm_reference.h"
#include "tests/common/row_name.h"
#include "tests/station/audio/stream_signals.h"
#include "tests/station/audio/transmit_fixture.h"

namespace {

using namespace transmit_test;

class DistributionTest : public TransmitTest {
protected:
    void SetUp() override {
        TransmitTest::SetUp();
        OpenTheEncoder();
        Recording = 1;
    }
};

TEST_F(DistributionTest, SilenceAtTheThresholdAndOneBelow) {
    struct Row {
        const char* name;
        uint8_t serverMode;
        int16_t level;
        uint8_t code;
        size_t size;
    } rows[] = {
        {"server: level equal to the threshold is sound", 1, 500, StreamSound, 66},
        {"server: one below is silence", 1, 499, StreamSilence, 1},
        {"client: level equal to the threshold is sound", 0, 500, StreamSound, 66},
        {"client: one below is silence", 0, 499, StreamSilence, 1},
    };
    for (const Row& row : rows) {
        ServerMode = row.serverMode;
        SilenceThreshold = 500;
        RecBufferEnabled = 1;
        InRecBuffer->ResetWriter();
        const size_t before = link.Datagrams().size();
        ASSERT_TRUE(Capture(ToneBlock(1000), row.level)) << row.name;
        const auto sent = link.Datagrams();
        ASSERT_EQ(sent.size(), before + 1) << row.name;
        EXPECT_EQ(sent.back().size(), row.size) << row.name;
        EXPECT_EQ(sent.back()[0], row.code) << row.name;
        // The same record is kept for a later delivery.
        EXPECT_EQ(InRecBuffer->WriteCount(), 1) << row.name;
        EXPECT_EQ(InRecBuffer->WritePos(), static_cast<int>(row.size)) << row.name;
        EXPECT_EQ(SrcFill, 0) << row.name;
    }
    EXPECT_EQ(SamplesRecorded, 2 * 320) << "only the sound blocks count their samples";
}

TEST_F(DistributionTest, NothingIsDistributedOutsideATransmission) {
    Recording = 0;
    RecBufferEnabled = 1;
    ASSERT_TRUE(Capture(ToneBlock(3000), 3000));
    EXPECT_TRUE(link.Datagrams().empty());
    EXPECT_EQ(InRecBuffer->WriteCount(), 0);
}

TEST_F(DistributionTest, FailedLiveSendsEndTheLiveDeliveryAndDropTheLinkOnce) {
    struct Row {
        const char* name;
        uint8_t serverMode;
        bool throws;
        int16_t level;
        const char* serverLogLine;  // nullptr: none expected
    } rows[] = {
        {"server block sent short", 1, false, 3000, nullptr},
        {"server silence sent short", 1, false, 0, nullptr},
        {"client block sent short", 0, false, 3000, nullptr},
        {"server block send throws", 1, true, 3000, "CompressSrcBuffer: SrvSendBuf Error!"},
        {"client block send throws", 0, true, 3000, "CompressSrcBuffer: CliSendBuf Error!"},
        {"client silence send throws", 0, true, 0, "CompressSrcBuffer: UDP CliSendBuf Error!"},
    };
    for (const Row& row : rows) {
        ServerMode = row.serverMode;
        InRecBuffer->Live = 1;
        link.shortenSendsBy = row.throws ? 0 : 1;
        link.throwOnSend = row.throws;
        link.serverResets = 0;
        link.clientReconnects = 0;
        ASSERT_TRUE(Capture(ToneBlock(3000), row.level)) << row.name;
        EXPECT_EQ(InRecBuffer->Live, 0) << row.name;
        EXPECT_EQ(link.serverResets, row.serverMode ? 1 : 0) << row.name;
        EXPECT_EQ(link.clientReconnects, row.serverMode ? 0 : 1) << row.name;
        if (row.serverLogLine != nullptr) {
            EXPECT_NE(ServerLog().find(row.serverLogLine), std::string::npos) << row.name;
        }
        // Once the live delivery has ended, later blocks are only stored.
        link.shortenSendsBy = 0;
        link.throwOnSend = false;
        const size_t before = link.Datagrams().size();
        ASSERT_TRUE(Capture(ToneBlock(3000), 3000)) << row.name;
        EXPECT_EQ(link.Datagrams().size(), before) << row.name;
    }
}

TEST_F(DistributionTest, AServerLinkFoundDownEndsLiveDeliveryForSoundOnly) {
    ServerMode = 1;
    link.serverLinkUp = false;
    ASSERT_TRUE(Capture(ToneBlock(3000), 0));
    EXPECT_EQ(InRecBuffer->Live, 1) << "a silence leaves the live flag alone";
    ASSERT_TRUE(Capture(ToneBlock(3000), 3000));
    EXPECT_EQ(InRecBuffer->Live, 0);
    EXPECT_EQ(link.serverResets, 0);
}

TEST_F(DistributionTest, FinishWritingEndsTheTransmission) {
    struct Row {
        const char* name;
        uint8_t serverMode;
        bool linkUp;
        std::vector<bool> peerResults;
        int clientSendShort;
        bool throws;
        int records;      // records kept afterwards (one block was stored before)
        uint8_t liveAfter;
        int resets;       // server resets or client reconnects
        bool finishSent;
    } rows[] = {
        {"server, peer took R_FINISH: nothing kept", 1, true, {true}, 0, false, 0, 1, 0, true},
        {"server, peer refused: silence tail kept, reset once", 1, true, {false, false}, 0, false, 1, 0, 1, true},
        {"server, send throws: reset once", 1, true, {true}, 0, true, 1, 0, 1, false},
        {"server without link: silence tail", 1, false, {true}, 0, false, 9, 0, 0, false},
        {"client, R_FINISH sent: nothing kept", 0, true, {}, 0, false, 0, 1, 0, true},
        {"client, send short: tail kept, one reconnection", 0, true, {}, 1, false, 9, 0, 1, true},
        {"client, send throws: tail kept, one reconnection", 0, true, {}, 0, true, 9, 0, 1, false},
        {"client without link: tail, live ended", 0, false, {}, 0, false, 9, 0, 0, false},
    };
    for (const Row& row : rows) {
        ServerMode = row.serverMode;
        RecBufferEnabled = 1;
        InRecBuffer->Live = 1;
        InRecBuffer->ResetWriter();
        link.serverLinkUp = link.clientLinkUp = row.linkUp;
        link.peerFinishResults = row.peerResults;
        link.shortenSendsBy = 0;
        link.throwOnSend = false;
        link.serverResets = 0;
        link.clientReconnects = 0;
        ASSERT_TRUE(Capture(ToneBlock(3000), 3000)) << row.name;
        const size_t commandsBefore = link.Commands().size();
        link.shortenSendsBy = row.clientSendShort;
        link.throwOnSend = row.throws;
        Recording = 0;
        FinishWriting();
        EXPECT_EQ(InRecBuffer->WriteCount(), row.records) << row.name;
        EXPECT_EQ(InRecBuffer->Live, row.liveAfter) << row.name;
        EXPECT_EQ(link.serverResets + link.clientReconnects, row.resets) << row.name;
        EXPECT_EQ(link.Commands().size() > commandsBefore, row.finishSent) << row.name;
        EXPECT_EQ(SamplesRecorded, 0) << row.name;
        Recording = 1;
    }
}

TEST_F(DistributionTest, FinishWritingKeepsTheTransmissionOfAMutedStation) {
    ServerMode = 0;
    RecBufferEnabled = 1;
    AudioSendEnabled = 0;
    ASSERT_TRUE(Capture(ToneBlock(3000), 3000));
    ASSERT_EQ(InRecBuffer->WriteCount(), 1);
    Recording = 0;
    FinishWriting();
    EXPECT_TRUE(link.Commands().empty());
    EXPECT_EQ(InRecBuffer->WriteCount(), 1);
    EXPECT_TRUE(link.Datagrams().empty()) << "a muted station sends no audio either";
}

class StartTest : public TransmitTest {};

TEST_F(StartTest, NothingStartsBeforeAnyUdpLink) {
    link.noUdpLink = true;
    RFileWriteOn = 1;
    StartACMRec();
    EXPECT_EQ(Recording, 0);
    EXPECT_TRUE(link.Commands().empty());
    EXPECT_FALSE(folder.Exists("adv.ad"));
}

TEST_F(StartTest, StartTellsAReachablePeerAndWarnsOfAFullStore) {
    ASSERT_TRUE(CheckAudioSettings());
    StartACMRec();
    EXPECT_EQ(Recording, 1);
    EXPECT_EQ(link.Commands(), std::vector<uint8_t>{StreamRxOn});

    // Without a live link the new transmission goes behind the kept one; 600 bytes are too few.
    Recording = 0;
    InRecBuffer->Live = 0;
    const uint8_t sound = StreamSound;
    const Bytes block(65);
    while (InRecBuffer->WritePos() < InRecBuffer->Size - RecBuffer2::RecordReserve)
        InRecBuffer->Append(&sound, block.data(), 65);
    ASSERT_GT(InRecBuffer->Size - InRecBuffer->WritePos(), 0);
    ASSERT_LT(InRecBuffer->Size - InRecBuffer->WritePos(), 641);
    link.clientLoggedIn = false;
    StartACMRec();
    EXPECT_EQ(Errors(), std::vector<std::string>{"InRecBuffer is not sent! No more place!"});
    EXPECT_EQ(link.Commands().size(), 1u) << "no peer to tell";
}

// The ".rf" file as its layout describes it: an 18-character time stamp, two 20-character text
// fields, the format tag, the block size, the format record's size and the record, zeros up to
// 300, then the commands in capture order and R_FINISH.
TEST_F(StartTest, RecordFileOfFiftyBlocksWithTenQuietOnesMatchesItsLayout) {
    platform::SetLocalClockForTests([] { return platform::EncodeDateTime({2024, 3, 5, 14, 7, 9, 0}); });
    OpenTheEncoder();
    RFileWriteOn = 1;
    StartACMRec();
    ASSERT_EQ(Recording, 1);

    // libgsm gives the blocks the file must hold: the tone after the pause starts afresh.
    Bytes captured;
    std::vector<bool> sound;
    for (int k = 0; k < 50; ++k) {
        const bool quiet = k >= 20 && k < 30;
        const Bytes block = ToneBlock(quiet ? 0 : 2000, k);
        ASSERT_TRUE(Capture(block, quiet ? 0 : 1272));
        captured.insert(captured.end(), block.begin(), block.end());
        sound.push_back(!quiet);
    }
    const Bytes encoded = gsm_reference::ReferenceStreamEncode(captured, sound);
    std::string body;
    size_t next = 0;
    for (const bool loud : sound) {
        if (!loud) {
            body += static_cast<char>(2);
            continue;
        }
        body += static_cast<char>(1);
        body.append(encoded.begin() + static_cast<long>(next), encoded.begin() + static_cast<long>(next + 65));
        next += 65;
    }
    Recording = 0;
    FinishWriting();
    platform::SetLocalClockForTests(nullptr);

    std::string expected = "24.03.05_14:07:09_" + std::string(40, ' ');
    const uint8_t fields[] = {49, 0, 65, 0, 0, 0, 20, 0, 0, 0,
                              // the GSM 6.10 record: tag, channels, rate, bytes/s, align, bits, extra
                              0x31, 0x00, 0x01, 0x00, 0x40, 0x1F, 0x00, 0x00, 0x59, 0x06, 0x00, 0x00, 0x41, 0x00,
                              0x00, 0x00, 0x02, 0x00, 0x40, 0x01};
    expected.append(reinterpret_cast<const char*>(fields), sizeof fields);
    expected.resize(300, '\0');
    expected += body;
    expected += static_cast<char>(255);

    const std::string file = folder.Read("adv.ad");
    ASSERT_EQ(file.size(), 2951u);
    EXPECT_EQ(file.substr(0, 300), expected.substr(0, 300));
    EXPECT_TRUE(file == expected) << "the body differs from the blocks in capture order";
    EXPECT_EQ(RFileWriteHandle, 0);
    bool free = false;
    std::thread([&free] {
        free = OwnAdvLock.TryEnter();
        if (free) OwnAdvLock.Leave();
    }).join();
    EXPECT_TRUE(free) << "the file's lock was released";
    EXPECT_TRUE(Errors().empty());
}

TEST_F(StartTest, ASecondStartKeepsTheFileBeingRecorded) {
    OpenTheEncoder();
    RFileWriteOn = 1;
    StartACMRec();
    ASSERT_TRUE(Capture(ToneBlock(2000), 1272));
    StartACMRec();
    Recording = 0;
    FinishWriting();
    EXPECT_EQ(folder.Read("adv.ad").size(), 300u + 66u + 1u);
}

// A codec that fails at one chosen step, or gives a wrong number of bytes.
class FailingStream final : public platform::ConversionStream {
public:
    enum class Fault { Prepare, Convert, NothingUsed, ShortBlock, SizeQuery };
    FailingStream(std::unique_ptr<platform::ConversionStream> real, Fault fault)
        : real_(std::move(real)), fault_(fault) {}
    platform::MmResult Size(uint32_t bytes, uint32_t& result, uint32_t flags) override {
        if (fault_ == Fault::SizeQuery) return platform::kAcmNotPossible;
        return real_->Size(bytes, result, flags);
    }
    platform::MmResult PrepareHeader(platform::StreamHeader& header) override {
        if (fault_ == Fault::Prepare) return platform::kMmInvalHandle;
        return real_->PrepareHeader(header);
    }
    platform::MmResult UnprepareHeader(platform::StreamHeader& header) override { return real_->UnprepareHeader(header); }
    platform::MmResult Convert(platform::StreamHeader& header, uint32_t flags) override {
        if (fault_ == Fault::Convert) return platform::kAcmNotPossible;
        const platform::MmResult result = real_->Convert(header, flags);
        if (fault_ == Fault::NothingUsed) header.sourceLengthUsed = header.destinationLengthUsed = 0;
        if (fault_ == Fault::ShortBlock) header.destinationLengthUsed = 64;
        return result;
    }

private:
    std::unique_ptr<platform::ConversionStream> real_;
    Fault fault_;
};

class CodecFailureTest : public TransmitTest {};

TEST_F(CodecFailureTest, EachFailureIsReportedWithItsText) {
    using Fault = FailingStream::Fault;
    struct Row {
        const char* name;
        Fault fault;
        bool opens;
        std::string text;
    } rows[] = {
        {"prepare", Fault::Prepare, true,
         "CompressSrcBuffer: acmStreamPrepareHeader Error \r\n MMS Error 5 : MMSYSERR_INVALHANDLE"},
        {"convert", Fault::Convert, true, "CompressSrcBuffer: acmStreamConvert Error"},
        {"nothing converted", Fault::NothingUsed, true, "CompressSrcBuffer: !AH.cbSrcLengthUsed Error"},
        {"wrong block size", Fault::ShortBlock, true, "CompressSrcBuffer: DstBufferSize != AH.cbDstLengthUsed"},
        {"size query", Fault::SizeQuery, false, "Unable to define DstBufferSize  "},
    };
    for (const Row& row : rows) {
        errors.clear();
        SetEncoderOpenerForTests([&row](const platform::WaveFormat& s, const platform::WaveFormat& d,
                                        std::unique_ptr<platform::ConversionStream>& stream) {
            std::unique_ptr<platform::ConversionStream> real;
            const platform::MmResult result = platform::OpenConversionStream(s, d, real);
            stream = std::make_unique<FailingStream>(std::move(real), row.fault);
            return result;
        });
        ASSERT_TRUE(CheckAudioSettings());
        EXPECT_EQ(OpenEncoder(), row.opens) << row.name;
        if (row.opens) {
            SrcFill = 0;
            Recording = 1;
            EXPECT_FALSE(Capture(ToneBlock(3000), 3000)) << row.name;
            EXPECT_EQ(SrcFill, 0) << row.name << ": the failed block is dropped";
            EXPECT_TRUE(link.Datagrams().empty()) << row.name;
        }
        EXPECT_EQ(Errors(), std::vector<std::string>{row.text}) << row.name;
        FreeCaptureBuffers();
        hInStream.reset();
    }
}

TEST_F(CodecFailureTest, AnEncoderThatCannotOpenIsReported) {
    SetEncoderOpenerForTests([](const platform::WaveFormat&, const platform::WaveFormat&,
                                std::unique_ptr<platform::ConversionStream>&) { return platform::kAcmNotPossible; });
    ASSERT_TRUE(CheckAudioSettings());
    EXPECT_FALSE(OpenEncoder());
    EXPECT_EQ(Errors(), std::vector<std::string>{"Unable to open convert stream "});
    EXPECT_FALSE(CompressSrcBuffer(0)) << "no encoder, no block";
}

// The coding rule on the sending side, tried on the captured signals: blocks captured outside a
// transmission are encoded but not sent, and each run of sound blocks, at the start of a
// transmission or after a pause, is coded from a fresh state: live, in InRecBuffer and in the
// recording file, the blocks are libgsm's encode of the captured input under that rule.
struct StreamRecord {
    uint8_t code;
    Bytes block;
};

// The commands of a stream as the receiver parses them: a code, and 65 bytes after a sound code.
std::vector<StreamRecord> ParseStream(const Bytes& bytes) {
    std::vector<StreamRecord> out;
    for (size_t at = 0; at < bytes.size();) {
        StreamRecord r{bytes[at++], {}};
        if (r.code == StreamSound || r.code == StreamSoundLast) {
            if (at + 65 > bytes.size()) break;
            r.block.assign(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + 65));
            at += 65;
        }
        out.push_back(std::move(r));
    }
    return out;
}

Bytes StoredStream() {
    Bytes bytes;
    InRecBuffer->ResetReader();
    uint8_t code = 0;
    for (int i = 0; i < InRecBuffer->WriteCount() && InRecBuffer->Read(&code, 1) == 1; ++i) {
        bytes.push_back(code);
        if (code != StreamSound && code != StreamSoundLast) continue;
        Bytes block(65);
        if (InRecBuffer->Read(block.data(), 65) != 65) break;
        bytes.insert(bytes.end(), block.begin(), block.end());
    }
    return bytes;
}

// What the stream must hold for the signal: its codes, and the reference blocks of its sound.
void ExpectStreamOfSignal(const std::vector<StreamRecord>& records, const stream_signals::Signal& signal,
                          const std::string& where) {
    SCOPED_TRACE(signal.name + ", " + where);
    const Bytes encoded = gsm_reference::ReferenceStreamEncode(signal.pcm, signal.sound);
    ASSERT_EQ(records.size(), signal.sound.size());
    size_t next = 0;
    for (size_t b = 0; b < records.size(); ++b) {
        if (!signal.sound[b]) {
            EXPECT_EQ(records[b].code, StreamSilence) << "block " << b;
            continue;
        }
        EXPECT_EQ(records[b].code, StreamSound) << "block " << b;
        EXPECT_EQ(records[b].block, Bytes(encoded.begin() + static_cast<long>(next),
                                          encoded.begin() + static_cast<long>(next + 65)))
            << "block " << b << " is not the reference encode of its input";
        next += 65;
    }
}

class StreamCodingTest : public TransmitTest, public ::testing::WithParamInterface<stream_signals::Signal> {
protected:
    void SetUp() override {
        TransmitTest::SetUp();
        OpenTheEncoder();
        ServerMode = 1;
        SilenceThreshold = 500;
        RecBufferEnabled = 1;
    }
    // Captured as the capture thread hands blocks on: the level measured from the samples.
    void CaptureAll(const Bytes& pcm) {
        for (size_t b = 0; b < pcm.size() / 640; ++b) {
            const Bytes block = stream_signals::Block(pcm, b);
            ASSERT_TRUE(Capture(block, BufferLevel(block.data(), 640)));
        }
    }
    // The tone of the signal heard before a transmission starts: encoded, never sent.
    void CaptureIdle(const stream_signals::Signal& signal) {
        ASSERT_EQ(Recording, 0);
        CaptureAll(gsm_reference::TonePcm(3, signal.hertz, 8000, signal.hertz2));
    }
};

TEST_P(StreamCodingTest, EachRunOfSoundIsCodedAfreshLiveStoredAndInTheRecordingFile) {
    const stream_signals::Signal& signal = GetParam();
    std::vector<StreamRecord> live;
    auto takeLive = [&] {
        for (const Bytes& d : link.Datagrams()) {
            const auto parsed = ParseStream(d);
            live.insert(live.end(), parsed.begin(), parsed.end());
        }
        link.Reset();
    };
    // Two transmissions, the first also into the recording file, with the signal's tone heard
    // before each.
    for (int transmission = 0; transmission < 2; ++transmission) {
        RFileWriteOn = transmission == 0 ? 1 : 0;
        ASSERT_NO_FATAL_FAILURE(CaptureIdle(signal));
        StartACMRec();
        ASSERT_EQ(Recording, 1);
        ASSERT_NO_FATAL_FAILURE(CaptureAll(signal.pcm));
        ExpectStreamOfSignal(ParseStream(StoredStream()), signal, "InRecBuffer " + std::to_string(transmission));
        Recording = 0;
        FinishWriting();
        takeLive();
        ExpectStreamOfSignal(live, signal, "live " + std::to_string(transmission));
        live.clear();
    }
    const std::string file = folder.Read("adv.ad");
    ASSERT_GT(file.size(), 301u);
    ASSERT_EQ(static_cast<uint8_t>(file.back()), StreamFinish);
    ExpectStreamOfSignal(ParseStream(Bytes(file.begin() + 300, file.end() - 1)), signal, "recording file");
    EXPECT_TRUE(Errors().empty());
}

INSTANTIATE_TEST_SUITE_P(Signals, StreamCodingTest, ::testing::ValuesIn(stream_signals::All()), RowName{});

// Kept transmissions follow each other in InRecBuffer; the hand-over plays them as one stream, so
// one that ended on sound is parted from the next by a silence, where the encoder starts afresh.
TEST_F(StreamCodingTest, TransmissionsKeptBehindEachOtherArePartedBySilence) {
    const stream_signals::Signal tone = stream_signals::Tone("tone", 1000, 8000);
    const Bytes loud = gsm_reference::TonePcm(5, 1000, 8000);
    link.serverLinkUp = false;  // nothing goes live; everything is kept
    for (int transmission = 0; transmission < 2; ++transmission) {
        StartACMRec();
        ASSERT_NO_FATAL_FAILURE(CaptureAll(loud));
        Recording = 0;
        // An end that leaves no silence tail (the peer had muted this station), then the peer goes.
        InRecBuffer->Live = 1;
        link.serverLinkUp = true;
        AudioSendEnabled = 0;
        FinishWriting();
        AudioSendEnabled = 1;
        InRecBuffer->Live = 0;
        link.serverLinkUp = false;
    }
    const auto stored = ParseStream(StoredStream());
    std::vector<bool> sound(5, true);
    sound.push_back(false);
    sound.resize(11, true);
    Bytes both = loud;
    both.resize(both.size() + 640, 0);
    both.insert(both.end(), loud.begin(), loud.end());
    stream_signals::Signal expected{"two kept", both, sound, true, 1000, 0};
    ExpectStreamOfSignal(stored, expected, "InRecBuffer");
}

// The peer mutes this station in the middle of a transmission and lets it go again: the first
// block it hears again is coded afresh, as its decoder heard nothing of the blocks between, and a
// silence goes before it so that the decoder starts afresh there too. The store kept the muted
// blocks: there the fresh block follows them behind a silence of its own.
TEST_F(StreamCodingTest, TheFirstBlockHeardAfterThePeersMuteIsCodedAfreshBehindASilence) {
    const Bytes before = gsm_reference::TonePcm(4, 1000, 8000);
    const Bytes muted = gsm_reference::TonePcm(3, 1000, 8000, 0, 4 * 320);
    const Bytes after = gsm_reference::TonePcm(4, 1000, 8000, 0, 7 * 320);
    StartACMRec();
    ASSERT_NO_FATAL_FAILURE(CaptureAll(before));
    AudioSendEnabled = 0;
    ASSERT_NO_FATAL_FAILURE(CaptureAll(muted));
    AudioSendEnabled = 1;
    ASSERT_NO_FATAL_FAILURE(CaptureAll(after));
    std::vector<StreamRecord> live;
    for (const Bytes& d : link.Datagrams()) live.push_back(ParseStream(d).front());
    const Bytes gap(640, 0);  // a non-sound block where the receiver restarts
    Bytes heard = before;
    heard.insert(heard.end(), gap.begin(), gap.end());
    heard.insert(heard.end(), after.begin(), after.end());
    std::vector<bool> sound(4, true);
    sound.push_back(false);
    sound.resize(9, true);
    ExpectStreamOfSignal(live, {"heard live", heard, sound, true, 1000, 0}, "live");

    Bytes kept = before;
    kept.insert(kept.end(), muted.begin(), muted.end());
    kept.insert(kept.end(), gap.begin(), gap.end());
    kept.insert(kept.end(), after.begin(), after.end());
    std::vector<bool> keptSound(7, true);
    keptSound.push_back(false);
    keptSound.resize(12, true);
    ExpectStreamOfSignal(ParseStream(StoredStream()), {"kept", kept, keptSound, true, 1000, 0}, "InRecBuffer");
}

}  // namespace
