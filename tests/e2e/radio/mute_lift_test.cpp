// A hand-set mute in the middle of a steady tone, lifted a second later, pressed on a started
// client's own window (a private X server): OUT OFF of the REMOTE panel mutes the far station's
// audio while it goes out live; OUT OFF of the THIS panel mutes the client's own audio while it is
// stored for a far station that is down, and handed over at the next link-up. The receiver's
// playback is checked against the input: the tone is played from a fresh start where it began and
// again where the mute was lifted, as libgsm codes the input, and no block is louder than the
// input by more than 1 dB. A relay on the UDP link keeps the audio, a proxy on the TCP link lets
// the client reconnect to a restarted server.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "tests/common/gsm_reference.h"
#include "tests/e2e/radio/windowed_client_pair.h"
#include "tests/e2e/voice/audio_recorder.h"
#include "tests/e2e/voice/voice_station.h"

namespace {

using namespace voice_test;

constexpr int kStepBoundMs = 30000;
constexpr int kPressAnswerMs = 5000;
// 10 s of a 1000 Hz tone: every block of it is the same, so a fresh start of the coder at any
// block gives the same blocks. Long enough to hold the mute and a good stretch on each side of it.
constexpr int kToneBlocks = 250;
constexpr int kFreshBlocks = 10;

Bytes SteadyTone() { return Tone(kToneBlocks, 1000, 16000); }

// The first blocks of the tone as a receiver plays them from a fresh start: the libgsm decode of
// the libgsm encode of the input.
Bytes FreshStartOfTone() { return gsm_reference::ReferenceDecode(gsm_reference::ReferenceEncode(Tone(kFreshBlocks))); }

class MuteLift : public WindowedClientPair {
protected:
    // The client stores what it sends, for a server that is down.
    void BeforeStart() override {
        client_->ChangeOptions([](OptionsImage& o) { o.U8(OptionsImage::RecBufferEnabledAt, 1); });
    }

    // Clicks the mute button until its mark shows `mark`.
    void ClickUntilShown(Control button, Control markOf, Mark mark) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStepBoundMs);
        while (std::chrono::steady_clock::now() < deadline) {
            window_.Click(button);
            if (WaitUntil([&] { return window_.MarkShown(markOf) == mark; }, kPressAnswerMs)) return;
        }
        ADD_FAILURE() << "the mark did not change\n" << Logs();
    }
    // Mutes with the button, waits a second, and lifts the mute again.
    void MuteForASecond(Control button, Control markOf) {
        ASSERT_NO_FATAL_FAILURE(ClickUntilShown(button, markOf, Mark::Muted));
        std::this_thread::sleep_for(std::chrono::seconds(1));
        ASSERT_NO_FATAL_FAILURE(ClickUntilShown(button, markOf, Mark::Open));
    }

    // The playback of `station` once it has stopped growing (its playout runs at the pace of real
    // time) and the station has ended.
    Bytes PlayedToTheEnd(VoiceStation& station) {
        EXPECT_TRUE(station.WaitForPlayoutEnd(3000, 4 * kStepBoundMs)) << Logs();
        EXPECT_TRUE(station.Terminate(20000));
        return station.Played();
    }
};

// The tone starts afresh at its start and where the mute was lifted, and no block clicks.
void ExpectPlayedWithoutAClick(const Bytes& played) {
    EXPECT_EQ(Occurrences(played, FreshStartOfTone()), 2)
        << "the tone is not played from a fresh start at its start and after the mute";
    const Bytes input = Tone(1);
    const double inputRms = gsm_reference::Rms(input, 0, 1);
    int louder = 0;
    double loudest = -100;
    for (size_t block = 0; block < played.size() / kBlockBytes; ++block) {
        const double db = gsm_reference::LevelDb(gsm_reference::Rms(played, block, block + 1), inputRms);
        loudest = std::max(loudest, db);
        louder += db > 1.0 ? 1 : 0;
    }
    EXPECT_EQ(louder, 0) << "blocks louder than the input by more than 1 dB, the loudest by " << loudest << " dB";
}

// The sound blocks went out in two stretches, the second after a pause of the mute's length: the
// mute fell inside the tone.
void ExpectTwoStretches(const std::vector<AudioRecorder::Command>& commands) {
    int pauses = 0;
    for (size_t i = 1; i < commands.size(); ++i)
        if (commands[i].at - commands[i - 1].at > std::chrono::milliseconds(500)) ++pauses;
    EXPECT_EQ(pauses, 1) << "the mute did not fall inside the tone";
}

TEST_F(MuteLift, TheFarStationMutedLiveAndSetFreeGoesOnWithoutAClick) {
    server_->AppendCapture(SteadyTone());
    // A second of the tone has gone out before the mute.
    ASSERT_TRUE(WaitUntil([&] { return SoundBlocks(toClient_.Commands()).size() >= 25u * kGsmBytes; }, kStepBoundMs))
        << Logs();
    ASSERT_NO_FATAL_FAILURE(MuteForASecond(Control::RemoteMic, Control::RemoteMicMark));
    ASSERT_TRUE(WaitUntil([&] { return toClient_.Ended(kQuietMs); }, kStepBoundMs)) << Logs();
    ExpectTwoStretches(toClient_.Commands());
    ExpectPlayedWithoutAClick(PlayedToTheEnd(*client_));
}

TEST_F(MuteLift, AStoredTransmissionMutedAndSetFreeIsHandedOverWithoutAClick) {
    ASSERT_TRUE(client_->WaitForLog("ITSLOG", "UdpReadThread2: SendUDPInRecBuffer =0", kStartBoundMs)) << Logs();
    ASSERT_TRUE(server_->Terminate(20000));
    client_->AppendCapture(SteadyTone());
    // The transmission has begun (VOX starts on the tone's first block) and run for a while.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    ASSERT_NO_FATAL_FAILURE(MuteForASecond(Control::ThisMic, Control::ThisMicMark));
    ASSERT_TRUE(WaitUntil([&] { return client_->CaptureReadToEnd(); }, 2 * kStepBoundMs)) << Logs();
    // VOX ends the transmission after its quiet history and its hang time.
    std::this_thread::sleep_for(std::chrono::seconds(5));
    EXPECT_TRUE(toServer_.Commands().empty()) << "audio went out while the server was down";

    auto restarted = std::make_unique<VoiceStation>(pair_.server);
    server_.swap(restarted);
    restarted.reset();
    ASSERT_TRUE(server_->Start());
    ASSERT_TRUE(WaitUntil([&] { return toServer_.Ended(kQuietMs); }, 2 * kStepBoundMs)) << Logs();
    // Everything of the tone was stored, the muted second too, and goes in one stretch.
    EXPECT_GE(SoundBlocks(toServer_.Commands()).size(), size_t(kToneBlocks - 1) * kGsmBytes);
    ExpectPlayedWithoutAClick(PlayedToTheEnd(*server_));
}

}  // namespace
