// The players: RFiles built here from the format's layout (good and hostile ones), the replay of
// RecBuffer, the announcement with its rotation and its release of the radio, and the guard that
// keeps two playbacks from running at once.
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "station/audio/announcements.h"
#include "station/audio/replay.h"
#include "station/audio/rfile_player.h"
#include "tests/common/rfile_image.h"
#include "tests/station/audio/playout_fixture.h"
#include "tests/station/audio/stream_signals.h"

namespace {

using namespace playout_test;

// The header-failure report, matched exactly against Reports(). In the rows below, each header
// failure gives it followed by ReadText.
const std::string HeaderText = "Невозможно прочитать заголовок файла .rf";
const std::string ReadText = "Unable to read command from .rf file";

// The default is a valid header of 65-byte blocks. The hostile rows change the block size or the n
// field to make headers that fail.
Bytes RFileHeader(uint32_t blockSize = 65, uint32_t n = 20) { return rfile_image::Header(blockSize, n); }

// Body commands: a code with the block of index b for the codes that carry one.
struct Command {
    uint8_t code;
    // A block of -1 means the code carries no payload. Otherwise Body copies block b's Gsm bytes
    // right after the code byte.
    int block = -1;
};

// For example, {{1, 0}, {255}} gives 1 + Gsm + 1 bytes: the code, block 0, then the finish code.
Bytes Body(const Bytes& blocks, const std::vector<Command>& commands) {
    Bytes body;
    for (const Command& c : commands) {
        body.push_back(c.code);
        if (c.block >= 0) body.insert(body.end(), blocks.begin() + c.block * Gsm, blocks.begin() + (c.block + 1) * Gsm);
    }
    return body;
}

// a is taken by value, so the caller's bytes are left as they were.
Bytes Cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// What the players asked of the window, the radio and the link, in order.
class RecordingSurroundings final : public PlayerSurroundings {
public:
    // What PeerMuted reports. It lets a test start with the far station already muted.
    bool peerMuted = false;
    // Runs when a player disables the main menu, which lets a test act in the middle of a
    // playback.
    std::function<void()> onMenuDisabled;
    std::vector<std::string> calls;

    bool PeerMuted() override { return peerMuted; }
    void SendPeerMute(bool on) override { calls.push_back(on ? "OUT_ON" : "OUT_OFF"); }
    void SendPeerAdvPlaying(bool on) override { calls.push_back(on ? "ADV_PLAY_ON" : "ADV_PLAY_OFF"); }
    void HoldRadio(bool on) override { calls.push_back(on ? "PTT_ON" : "PTT_OFF"); }
    void ShowAdvPlaying(bool on) override { calls.push_back(on ? "LABEL_ON" : "LABEL_OFF"); }
    // Enabling or disabling the menu is not recorded in calls; only disabling runs the hook.
    void EnableMainMenu(bool on) override {
        if (!on && onMenuDisabled) onMenuDisabled();
    }
};

class PlayerTest : public PlayoutTest {
protected:
    // Sets the globals the players check before they run. OutBlockSize 65 matches the default
    // header's block size.
    PlayerTest() {
        WorkRunning = 1;
        PlayAllowed = 1;
        PeerAdvOn = 1;
        AdvRotation = 1;
        OutBlockSize = 65;
        SetPlayerSurroundings(&surroundings);
    }
    // The surroundings are detached before the file is closed. PeerAdvName is reset because
    // AdvertisementTest points it into the test folder.
    ~PlayerTest() override {
        SetPlayerSurroundings(nullptr);
        CloseRFile();
        WorkRunning = 0;
        PeerAdvName = "adv.adv";
    }

    std::string WriteFile(const std::string& name, const Bytes& bytes) {
        folder.Write(name, std::string(bytes.begin(), bytes.end()));
        return folder.File(name);
    }
    // Commands that reached the decoder or the silence fill (the reception records each).
    int Queued() const { return RecBufferInst->Count; }

    RecordingSurroundings surroundings;
};

// A row holds the file built from the encoded blocks, the reports expected in order, and how many
// commands should reach the playout.
struct HostileRow {
    std::string name;
    std::function<Bytes(const Bytes& blocks)> file;
    std::vector<std::string> reports;
    int queued;
};

class HostileRFile : public PlayerTest, public ::testing::WithParamInterface<HostileRow> {};

// JitterBuffers is set to 100 before the playback and must read 100 afterwards. That shows
// PlayRFile puts back whatever it changes, on every failing path too.
TEST_P(HostileRFile, GivesThePartsTextAndPlaysOnlyWhatIsWhole) {
    JitterBuffers = 100;
    ASSERT_EQ(OutOpen(), 1);
    const Bytes blocks = GsmEncode(VoiceLikePcm(4, 9));
    const std::string path = WriteFile("hostile.rf", GetParam().file(blocks));
    EXPECT_EQ(PlayRFile(path), 1);
    EXPECT_EQ(Reports(), GetParam().reports);
    EXPECT_EQ(Queued(), GetParam().queued);
    EXPECT_EQ(RFileReadHandle, 0) << "the file is closed";
    EXPECT_EQ(JitterBuffers, 100) << "restored";
}


// Block size 66, an n of 233 or 0xFFFFFFFF, and a header cut at 80 bytes all fail the header. A
// valid header with no body fails only the command read. Without R_FINISH, codes 1, 2 and 1 queue
// three commands before the read fails. Code 0 stops after one block. Codes 7, 3 and 200 are
// skipped, while codes 1 and 4 each queue a block.
INSTANTIATE_TEST_SUITE_P(
    Rows, HostileRFile,
    ::testing::Values(
        HostileRow{"n of 233",
                   [](const Bytes& b) { return Cat(RFileHeader(65, 233), Body(b, {{1, 0}, {1, 1}, {255}})); },
                   {HeaderText, ReadText}, 0},
        HostileRow{"n of 0xFFFFFFFF",
                   [](const Bytes& b) { return Cat(RFileHeader(65, 0xFFFFFFFFu), Body(b, {{1, 0}, {255}})); },
                   {HeaderText, ReadText}, 0},
        HostileRow{"block size 66",
                   [](const Bytes& b) { return Cat(RFileHeader(66), Body(b, {{1, 0}, {255}})); },
                   {HeaderText, ReadText}, 0},
        HostileRow{"header cut inside the format record",
                   [](const Bytes&) {
                       Bytes h = RFileHeader();
                       // Cut inside the format record, so the header itself cannot be read.
                       h.resize(80);
                       return h;
                   },
                   {HeaderText, ReadText}, 0},
        HostileRow{"file of 250 bytes with a valid header",
                   [](const Bytes&) {
                       Bytes h = RFileHeader();
                       // The header is valid, but zero padding follows it in place of commands.
                       h.resize(250);
                       return h;
                   },
                   {ReadText}, 0},
        HostileRow{"body without R_FINISH",
                   [](const Bytes& b) { return Cat(RFileHeader(), Body(b, {{1, 0}, {2}, {1, 1}})); },
                   {ReadText}, 3},
        HostileRow{"code 0 ends the playback without a message",
                   [](const Bytes& b) { return Cat(RFileHeader(), Body(b, {{1, 0}, {0}, {1, 1}, {255}})); },
                   {}, 1},
        HostileRow{"unknown codes are passed over",
                   [](const Bytes& b) { return Cat(RFileHeader(), Body(b, {{7}, {1, 0}, {3}, {200}, {4, 1}, {0}})); },
                   {}, 2},
        HostileRow{"short last block decodes nothing",
                   [](const Bytes& b) {
                       Bytes f = Cat(RFileHeader(), Body(b, {{1, 0}, {1}}));
                       // Code 1 is followed by only 30 bytes of a block, so the last read comes up
                       // short and nothing is decoded.
                       f.insert(f.end(), b.begin(), b.begin() + 30);
                       return f;
                   },
                   {ReadText}, 1}),
    RowName{});

// Twelve blocks go in, the last with code 4, then R_FINISH. The device's output file must match
// libgsm's decode byte for byte, and AutoLevel and JitterBuffers must come back as they were set.
TEST_F(PlayerTest, RecordedFilePlaysIntoTheDeviceExactlyAsLibgsmDecodesIt) {
    OutInit();
    ASSERT_NE(hWaveOut.load(), nullptr);
    const int n = 12;
    const Bytes blocks = GsmEncode(VoiceLikePcm(n, 4));
    std::vector<Command> commands;
    for (int b = 0; b < n; ++b) commands.push_back({uint8_t(b == n - 1 ? 4 : 1), b});
    commands.push_back({255});
    const std::string path = WriteFile("adv.ad", Cat(RFileHeader(), Body(blocks, commands)));
    AutoLevel = 1;
    JitterBuffers = 7;
    EXPECT_EQ(PlayRFile(path), 1);
    EXPECT_EQ(OutQueuedSlots, 0u) << "R_FINISH waits until the queue has drained";
    EXPECT_EQ(AutoLevel, 1);
    EXPECT_EQ(JitterBuffers, 7);
    EXPECT_TRUE(Reports().empty());
    OutFinish();
    const std::string played = folder.Read("playback.raw");
    EXPECT_EQ(Bytes(played.begin(), played.end()), GsmDecode(blocks));
}

// The first playback disables the menu, and the hook then starts a second file and a replay in the
// middle of it. Both must return at once: only the first file's three blocks are queued, and the
// refusal is logged.
TEST_F(PlayerTest, SecondPlaybackDuringOneReturnsAtOnceAndLeavesTheFirstFileAlone) {
    JitterBuffers = 100;
    ASSERT_EQ(OutOpen(), 1);
    const Bytes blocks = GsmEncode(VoiceLikePcm(3, 2));
    const std::string first = WriteFile("first.rf", Cat(RFileHeader(), Body(blocks, {{1, 0}, {1, 1}, {1, 2}, {0}})));
    const std::string second = WriteFile("second.rf", Cat(RFileHeader(), Body(blocks, {{1, 0}, {0}})));
    // Writing is cleared, so a reception in progress cannot be the reason the replay is refused.
    RecBufferInst->Writing = 0;
    int inner = 0;
    surroundings.onMenuDisabled = [&] {
        // Only the first menu disable nests the other calls, in case the nested calls disable the
        // menu again.
        if (inner++ > 0) return;
        PlayRFile(second);
        PlayRecBuffer();
    };
    PlayRFile(first);
    EXPECT_EQ(Queued(), 3) << "the first file played whole, the second not at all";
    const std::string log = folder.Read("server.log");
    EXPECT_NE(log.find("PlayRFile: playback already running"), std::string::npos);
    EXPECT_TRUE(Reports().empty());
}

// The replay of a recorded reception: blocks recorded as the live path records them, then R_FINISH.
class ReplayTest : public PlayerTest {
protected:
    // Each Decode plays a block live and records it in RecBufferInst. R_FINISH is then written and
    // Writing cleared, which ends the recording as the live path would.
    Bytes RecordReception(int n) {
        const Bytes blocks = GsmEncode(VoiceLikePcm(n, 6));
        for (int b = 0; b < n; ++b) Decode(blocks.data() + b * Gsm);
        const uint8_t finish = 255;
        RecBufferInst->Write(&finish, 1);
        RecBufferInst->Writing = 0;
        return blocks;
    }
};

TEST_F(ReplayTest, ReplayPlaysTheReceptionAgainAndKeepsItForTheNextReplay) {
    OutInit();
    const Bytes blocks = RecordReception(8);
    // Waits up to ten seconds for the live blocks to drain, so the playback file holds the
    // reception and then the replay, in that order.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((OutQueuedSlots > 0 || OutAllocatedBuffers > 0) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const int recorded = RecBufferInst->Count;
    PlayRecBuffer();
    EXPECT_EQ(OutQueuedSlots, 0u) << "the replay ends with the queue drained";
    EXPECT_EQ(RecBufferInst->Count, recorded) << "the replay is not recorded again";
    EXPECT_EQ(RecBufferInst->Locked, 0);
    EXPECT_EQ(Playing, 0);
    OutFinish();
    const std::string played = folder.Read("playback.raw");
    EXPECT_EQ(Bytes(played.begin(), played.end()), Cat(GsmDecode(blocks), GsmDecode(blocks)))
        << "the reception, then its replay from a fresh decoder";
}

struct MuteRow {
    std::string name;
    bool peerMuted;
    std::vector<std::string> calls;
};

class ReplayMute : public ReplayTest, public ::testing::WithParamInterface<MuteRow> {};

// The replay must mute the peer as the row expects and queue the three blocks again, 3 live plus 3
// replayed, which makes 6.
TEST_P(ReplayMute, FarStationIsMutedForTheReplayAndLeftAsFound) {
    JitterBuffers = 100;
    ASSERT_EQ(OutOpen(), 1);
    RecBufferInst->Writing = 0;
    const Bytes blocks = GsmEncode(VoiceLikePcm(3, 6));
    for (int b = 0; b < 3; ++b) Decode(blocks.data() + b * Gsm);
    RecBufferInst->Writing = 0;  // no R_FINISH: the replay leaves the blocks to the normal playout
    surroundings.peerMuted = GetParam().peerMuted;
    PlayRecBuffer();
    EXPECT_EQ(surroundings.calls, GetParam().calls);
    EXPECT_EQ(OutQueuedSlots + OutAllocatedBuffers, 6u) << "the three blocks queued a second time";
    EXPECT_EQ(JitterBuffers, 100);
}

// A peer that was not muted is muted and then unmuted. A peer already muted gets OUT_ON but never
// OUT_OFF.
INSTANTIATE_TEST_SUITE_P(Rows, ReplayMute,
                         ::testing::Values(MuteRow{"peer not muted", false, {"OUT_ON", "OUT_OFF"}},
                                           MuteRow{"peer already muted", true, {"OUT_ON"}}),
                         RowName{});

// Two recorded commands are too few, so only the two live blocks are queued. A third Decode sets
// Writing again, so the replay is refused although three commands are now recorded.
TEST_F(ReplayTest, TooShortARecordingOrAReceptionInProgressPlaysNothing) {
    JitterBuffers = 100;
    ASSERT_EQ(OutOpen(), 1);
    const Bytes blocks = GsmEncode(VoiceLikePcm(2, 6));
    for (int b = 0; b < 2; ++b) Decode(blocks.data() + b * Gsm);
    RecBufferInst->Writing = 0;
    PlayRecBuffer();
    EXPECT_EQ(OutQueuedSlots, 2u) << "two commands are too few";
    Decode(blocks.data());
    ASSERT_EQ(RecBufferInst->Writing, 1);
    PlayRecBuffer();
    EXPECT_EQ(OutQueuedSlots, 3u) << "a reception is being recorded";
    EXPECT_TRUE(surroundings.calls.empty());
}

// Code 9 sits between the two recorded blocks. The replay stops there, giving 2 live blocks plus 1
// replayed, which makes 3. With the peer muted beforehand no call is made, and the buffer is
// unlocked afterwards.
TEST_F(ReplayTest, UnknownCodeEndsTheReplayEarlyAndAMutedPeerStaysMuted) {
    JitterBuffers = 100;
    ASSERT_EQ(OutOpen(), 1);
    const Bytes blocks = GsmEncode(VoiceLikePcm(2, 6));
    Decode(blocks.data());
    const uint8_t unknown = 9;
    RecBufferInst->Write(&unknown, 1);
    Decode(blocks.data() + Gsm);
    RecBufferInst->Writing = 0;
    surroundings.peerMuted = true;
    PlayRecBuffer();
    EXPECT_TRUE(surroundings.calls.empty()) << "an early end sends nothing to a peer it did not mute";
    EXPECT_EQ(OutQueuedSlots, 3u) << "the replay stopped at the unknown code";
    EXPECT_EQ(RecBufferInst->Locked, 0);
}

// Announcement files end with code 0, which ends a playback at once: base plays one block,
// variants two and three.
class AdvertisementTest : public PlayerTest {
protected:
    // OutInit opens a device that plays the queue out. PeerAdvName points into the test folder, so
    // the base file is adv.adv there and a variant adds its number as a suffix.
    AdvertisementTest() {
        // The device plays what the announcements queue, so the queue never fills up.
        OutInit();
        blocks = GsmEncode(VoiceLikePcm(3, 8));
        PeerAdvName = folder.File("adv.adv");
    }
    // Writes blockCount blocks with code 1, then code 0, so a playback queues exactly blockCount
    // blocks.
    void WritePeerFile(const std::string& suffix, int blockCount) {
        std::vector<Command> commands;
        for (int b = 0; b < blockCount; ++b) commands.push_back({1, b});
        commands.push_back({0});
        WriteFile("adv.adv" + suffix, Cat(RFileHeader(), Body(blocks, commands)));
    }
    // Blocks queued by one PlayAdvertisement.
    int PlayOnce() {
        const int before = Queued();
        PlayAdvertisement();
        return Queued() - before;
    }
    Bytes blocks;
};

// With AdvRotation on, the third call plays variant 3. Variant 2 is missing, so the second call
// falls back to the base file, which gives 1, 1, 3, 1 once variant 3 exists.
TEST_F(AdvertisementTest, RotationPlaysTheBaseFileAndAVariantInItsTurn) {
    WritePeerFile("", 1);
    EXPECT_EQ((std::vector<int>{PlayOnce(), PlayOnce(), PlayOnce()}), (std::vector<int>{1, 1, 1}))
        << "only the base file";
    WritePeerFile("3", 3);
    EXPECT_EQ((std::vector<int>{PlayOnce(), PlayOnce(), PlayOnce(), PlayOnce()}), (std::vector<int>{1, 1, 3, 1}))
        << "base, base (no variant 2), variant 3, base";
}

// Whether there is no file or a file that fails its header, the radio is keyed, the label is shown
// and the peer is muted and told. The same is undone afterwards, in the order the full list gives.
TEST_F(AdvertisementTest, RadioIsKeyedAndReleasedAroundThePlaybackOnEveryPath) {
    const std::vector<std::string> full{"PTT_ON", "LABEL_ON", "OUT_ON", "ADV_PLAY_ON",
                                        "OUT_OFF", "ADV_PLAY_OFF", "PTT_OFF", "LABEL_OFF"};
    PlayAdvertisement();
    EXPECT_EQ(surroundings.calls, full) << "no file: nothing plays, yet all is keyed and released";

    surroundings.calls.clear();
    WriteFile("adv.adv", Cat(RFileHeader(66), Body(blocks, {{1, 0}, {0}})));
    PlayAdvertisement();
    EXPECT_EQ(surroundings.calls, full) << "a file that fails its header";

    surroundings.calls.clear();
    // With the peer muted already, neither OUT_ON nor OUT_OFF nor ADV_PLAY_ON is sent, yet
    // ADV_PLAY_OFF still is.
    surroundings.peerMuted = true;
    WritePeerFile("", 1);
    PlayAdvertisement();
    EXPECT_EQ(surroundings.calls, (std::vector<std::string>{"PTT_ON", "LABEL_ON", "ADV_PLAY_OFF", "PTT_OFF",
                                                            "LABEL_OFF"}))
        << "the far station was muted already";

    surroundings.calls.clear();
    // With PlayAllowed cleared, the call returns before it touches the radio or the peer.
    PlayAllowed = 0;
    PlayAdvertisement();
    EXPECT_TRUE(surroundings.calls.empty()) << "playing not allowed: nothing happens";
}

// The status tick keys the radio while the reception state is set: a played-out announcement must
// not leave it set, or the radio is keyed again for seconds of comfort noise after its release.
TEST_F(AdvertisementTest, APlayedOutAnnouncementLeavesNoReceptionToKeyTheRadioFor) {
    // More blocks than the jitter queue holds back, so that the device starts and plays them out.
    const Bytes eight = GsmEncode(VoiceLikePcm(8, 8));
    std::vector<Command> commands;
    // Seven blocks with code 1, the eighth with code 4, then R_FINISH.
    for (int b = 0; b < 8; ++b) commands.push_back({b < 7 ? uint8_t{1} : uint8_t{4}, b});
    commands.push_back({255});
    WriteFile("adv.adv", Cat(RFileHeader(), Body(eight, commands)));
    PlayAdvertisement();
    EXPECT_EQ(OutQueuedSlots, 0u);
    // PTT_OFF is second to last, just before LABEL_OFF, and Playing must already be 0 by then.
    EXPECT_EQ(surroundings.calls[surroundings.calls.size() - 2], "PTT_OFF");
    EXPECT_EQ(Playing, 0) << "the reception state outlives the announcement";
}

TEST_F(AdvertisementTest, StationStoppedDuringThePlaybackStillReleasesTheRadio) {
    WritePeerFile("", 3);
    // The station stops when the menu is disabled, before the first command is read. Nothing is
    // queued, yet PTT_OFF and LABEL_OFF still end the calls.
    surroundings.onMenuDisabled = [] { PlayAllowed = 0; };
    PlayAdvertisement();
    ASSERT_FALSE(surroundings.calls.empty());
    EXPECT_EQ(surroundings.calls.back(), "LABEL_OFF");
    EXPECT_EQ(surroundings.calls[surroundings.calls.size() - 2], "PTT_OFF");
    EXPECT_EQ(Queued(), 0) << "the loop stops before its first command";
}

// One captured signal, as libgsm encodes it under the coding rule, received live, replayed by
// "Repeat last" and played from a recording file: each of the three playbacks holds, at every
// sound block, the reference decode of the encode of the input, and a steady tone comes out
// within 1 dB of its input level.
class StoredStreamTest : public ReplayTest, public ::testing::WithParamInterface<stream_signals::Signal> {};

// The same encoded stream is played three ways: live through Decode and FillSilence, then as a
// replay after R_FINISH and a drain, then from an RFile built from the same commands. The output
// must hold three equal thirds, each checked against the reference decode.
TEST_P(StoredStreamTest, ReceivedReplayedAndPlayedFromAFileEachAsTheReferenceDecodeOfTheInput) {
    const stream_signals::Signal& signal = GetParam();
    OutInit();
    ASSERT_NE(hWaveOut.load(), nullptr);
    const Bytes sent = gsm_reference::ReferenceStreamEncode(signal.pcm, signal.sound);
    std::vector<Command> commands;
    int block = 0;
    // block advances only on sound, so the index of the Nth sound command picks the Nth encoded
    // block in sent. Silence takes code 2 and carries no payload.
    for (const bool sound : signal.sound) commands.push_back(sound ? Command{1, block++} : Command{2});
    commands.push_back({255});
    const std::string path = WriteFile("adv.adv", Cat(RFileHeader(), Body(sent, commands)));

    for (const Command& c : commands) {
        if (c.code == 1) {
            ASSERT_EQ(Decode(sent.data() + c.block * Gsm), 1);
        } else if (c.code == 2) {
            ASSERT_TRUE(FillSilence(&SilenceFill));
        }
    }
    const uint8_t finish = 255;
    RecBufferInst->Write(&finish, 1);
    RecBufferInst->Writing = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((OutQueuedSlots > 0 || OutAllocatedBuffers > 0) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    PlayRecBuffer();
    EXPECT_EQ(PlayRFile(path), 1);
    OutFinish();
    EXPECT_TRUE(Reports().empty());

    const std::string file = folder.Read("playback.raw");
    const Bytes played(file.begin(), file.end());
    const size_t blocks = signal.sound.size();
    // Each command plays one block of Pcm bytes in each of the three rounds, so any extra or
    // missing block changes the size.
    ASSERT_EQ(played.size(), 3 * blocks * Pcm) << "each command played once, three times over";
    const char* names[] = {"live", "replay", "file"};
    for (size_t round = 0; round < 3; ++round) {
        SCOPED_TRACE(names[round]);
        const Bytes playback(played.begin() + static_cast<long>(round * blocks * Pcm),
                             played.begin() + static_cast<long>((round + 1) * blocks * Pcm));
        stream_signals::ExpectPlayedAsReference(signal, playback);
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, StoredStreamTest, ::testing::ValuesIn(stream_signals::All()), RowName{});

}  // namespace
