// The players pressed on a started client's own window (a private X server): "Repeat last" plays
// the last reception a second time with the far station muted meanwhile, and the record button
// of the options panel's announcement page, held, records the captured sound into "adv.ad". A
// relay on the UDP link keeps the audio the server sent, a proxy on the TCP link the commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cstdio>
#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "tests/common/gsm_reference.h"
#include "tests/common/rfile_image.h"
#include "tests/e2e/radio/windowed_client_pair.h"
#include "tests/e2e/voice/audio_recorder.h"
#include "tests/e2e/voice/voice_station.h"

namespace {

using namespace voice_test;
using Codes = std::vector<uint8_t>;

constexpr uint8_t kOutOff = 14;
constexpr uint8_t kOutOn = 15;
constexpr uint8_t kFinish = 255;
constexpr int kStepBoundMs = 30000;
// A press the station was not ready for (its reception still being recorded, its buttons not
// yet enabled) does nothing, and is made again after this.
constexpr int kPressAnswerMs = 15000;

Bytes Concatenated(const Bytes& a, const Bytes& b) {
    Bytes out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

class PlayerPanel : public WindowedClientPair {
protected:
    // The client's mute commands to the server since `since`, and when each went.
    Codes MuteCodesSince(TcpProxy::Clock::time_point since, std::vector<TcpProxy::Clock::time_point>* times = nullptr) const {
        Codes codes;
        for (const TcpProxy::Message& m : proxy_.Messages()) {
            if (m.direction != TcpDirection::ToServer || m.at < since || (m.code != kOutOn && m.code != kOutOff)) continue;
            codes.push_back(m.code);
            if (times != nullptr) times->push_back(m.at);
        }
        return codes;
    }

    // Clicks the control until answered(the time of the click) comes true; that time, or none.
    std::optional<TcpProxy::Clock::time_point> ClickUntil(Control control,
                                                          const std::function<bool(TcpProxy::Clock::time_point)>& answered) {
        const auto deadline = TcpProxy::Clock::now() + std::chrono::milliseconds(kStepBoundMs * 2);
        while (TcpProxy::Clock::now() < deadline) {
            const auto clicked = TcpProxy::Clock::now();
            window_.Click(control);
            if (WaitUntil([&] { return answered(clicked); }, kPressAnswerMs)) return clicked;
        }
        return std::nullopt;
    }

    // The server sends a tone, which the client receives and plays; what the client must play
    // for it, from the tone itself. The server's blocks are the reference encode of the tone.
    Bytes ReceiveTone() {
        const Bytes tone = Tone(25, 700);
        server_->AppendCapture(tone);
        EXPECT_TRUE(WaitUntil([&] { return toClient_.Ended(kQuietMs); }, kStepBoundMs)) << Logs();
        const Bytes sent(tone.begin() + kBlockBytes, tone.end());
        EXPECT_EQ(SoundBlocks(toClient_.Commands()), gsm_reference::ReferenceEncode(sent))
            << "the server's blocks are not the reference encode of its input";
        return VoxToneReference(tone);
    }
};

// The client's playback holds the reception twice, each time as the reference decode of the
// input: the replay starts its decoder afresh, as the reception did.
void ExpectPlayedTwice(const Bytes& played, const Bytes& reference) {
    EXPECT_EQ(Occurrences(played, reference), 2) << "the reception is not played twice as the decode of its input";
}

TEST_F(PlayerPanel, RepeatLastPlaysTheReceptionAgainWithTheFarStationMutedMeanwhile) {
    const Bytes reference = ReceiveTone();
    ASSERT_FALSE(reference.empty()) << Logs();
    const auto pressed = ClickUntil(Control::Repeat, [&](auto clicked) { return !MuteCodesSince(clicked).empty(); });
    ASSERT_TRUE(pressed.has_value()) << "no mute command went to the server\n" << Logs();
    ASSERT_TRUE(WaitUntil([&] { return MuteCodesSince(*pressed).size() >= 2; }, kStepBoundMs)) << Logs();
    std::vector<TcpProxy::Clock::time_point> times;
    EXPECT_EQ(MuteCodesSince(*pressed, &times), (Codes{kOutOn, kOutOff}));
    // The far station is set free only once the replay's queue has drained: at least the tone's
    // playing time, less the blocks queued before the playout starts.
    const int blocks = static_cast<int>(reference.size()) / kBlockBytes;
    EXPECT_GE(times.back() - times.front(), std::chrono::milliseconds(40) * (blocks - kJitterBuffers));

    EXPECT_TRUE(client_->Terminate(20000));
    ExpectPlayedTwice(client_->Played(), reference);
}

TEST_F(PlayerPanel, RepeatLastLeavesAFarStationMutedBeforeMutedAfterwards) {
    const Bytes reference = ReceiveTone();
    ASSERT_FALSE(reference.empty()) << Logs();
    const auto muted = ClickUntil(Control::RemoteMic, [&](auto) { return window_.MarkShown(Control::RemoteMicMark) == Mark::Muted; });
    ASSERT_TRUE(muted.has_value()) << "the far station was not muted\n" << Logs();
    const Codes byMute = MuteCodesSince(*muted);

    const auto pressed = ClickUntil(Control::Repeat, [&](auto clicked) { return !MuteCodesSince(clicked).empty(); });
    ASSERT_TRUE(pressed.has_value()) << "no command went to the server after the replay\n" << Logs();
    std::vector<TcpProxy::Clock::time_point> times;
    EXPECT_EQ(MuteCodesSince(*pressed, &times), (Codes{kOutOn}));
    // Sent at the end, after the replay's playing time.
    const int blocks = static_cast<int>(reference.size()) / kBlockBytes;
    EXPECT_GE(times.front() - *pressed, std::chrono::milliseconds(40) * (blocks - kJitterBuffers));
    EXPECT_FALSE(byMute.empty());

    EXPECT_TRUE(client_->Terminate(20000));
    ExpectPlayedTwice(client_->Played(), reference);
}

// A recording: its header, then the command stream. The capture runs on at the pace of real time
// and gives silence where the test gave it nothing, so the quiet before and after the signal
// holds as many blocks as went by between the press and the signal, and after the signal until
// the release; the signal's blocks are exact.
constexpr int kHeaderBytes = 300;
constexpr int kTimeTextBytes = 18;  // "dd.mm.yy_hh:mm:ss_", the moment of the recording
constexpr int kQuietBlocks = 10;
constexpr int kLoudBlocks = 40;

// The header, `before` silences (one byte each), the tone's blocks as libgsm encodes them, from a
// fresh state after the quiet, `after` silences and the end mark. Only a capture that stops marks
// a last block; a recording ends with the button.
Bytes RecordingLayout(int before, int after) {
    Bytes file = rfile_image::Header();
    file.insert(file.end(), static_cast<size_t>(before), kSilence);
    const Bytes gsm = gsm_reference::ReferenceEncode(Tone(kLoudBlocks));
    for (int b = 0; b < kLoudBlocks; ++b) {
        file.push_back(kSound);
        file.insert(file.end(), gsm.begin() + b * kGsmBytes, gsm.begin() + (b + 1) * kGsmBytes);
    }
    file.insert(file.end(), static_cast<size_t>(after), kSilence);
    file.push_back(kFinish);
    return file;
}

bool TimeTextShaped(const std::string& text) {
    const std::string shape = "dd.dd.dd_dd:dd:dd_";
    if (text.size() < shape.size()) return false;
    for (size_t i = 0; i < shape.size(); ++i)
        if (shape[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(text[i])) : text[i] != shape[i]) return false;
    return true;
}

int LeadingSilences(const std::string& file) {
    size_t at = kHeaderBytes;
    while (at < file.size() && static_cast<uint8_t>(file[at]) == kSilence) ++at;
    return static_cast<int>(at) - kHeaderBytes;
}

TEST_F(PlayerPanel, HoldingTheRecordButtonRecordsTheCaptureIntoTheAnnouncementFile) {
    ASSERT_TRUE(window_.OpenAnnouncementPage(kStepBoundMs)) << "the announcement page was not shown\n" << Logs();
    const auto button = window_.AnnouncementRecordButton();
    ASSERT_TRUE(button.has_value());
    display_.MoveTo(*button);
    display_.Press(1);
    // The file is created with its header when the recording starts; then the capture carries the
    // signal, and the button is held until the signal has been read and its blocks are in the file.
    const auto recordedSize = [&] { return client_->FileBytes("adv.ad").size(); };
    const bool started = WaitUntil([&] { return recordedSize() >= kHeaderBytes; }, kStepBoundMs);
    if (started) client_->AppendCapture(Concatenated(QuietNoise(kQuietBlocks), Tone(kLoudBlocks)));
    const size_t signalBytes = kQuietBlocks + kLoudBlocks * (1 + kGsmBytes);
    const bool recorded = started && WaitUntil([&] {
        return client_->CaptureReadToEnd() && recordedSize() >= kHeaderBytes + signalBytes;
    }, kStepBoundMs);
    display_.Release(1);
    ASSERT_TRUE(started) << "no recording began\n" << Logs();
    ASSERT_TRUE(recorded) << recordedSize() << " bytes recorded\n" << Logs();
    ASSERT_TRUE(client_->WaitForLog("ITSLOG", "Adv file recorded: adv.ad. Len = ", kStepBoundMs)) << Logs();

    const std::string file = client_->FileBytes("adv.ad");
    const int before = LeadingSilences(file);
    ASSERT_GE(before, kQuietBlocks) << "the quiet blocks are not recorded as silences";
    const int after = static_cast<int>(file.size()) - static_cast<int>(RecordingLayout(before, 0).size());
    ASSERT_GE(after, 0) << file.size() << " bytes";
    const Bytes expected = RecordingLayout(before, after);
    std::printf("recorded %zu bytes: %d silences before the tone, %d after it\n", file.size(), before, after);
    EXPECT_NE(client_->Log("ITSLOG").find("Adv file recorded: adv.ad. Len = " + std::to_string(file.size())),
              std::string::npos) << Logs();
    EXPECT_TRUE(TimeTextShaped(file)) << file.substr(0, kTimeTextBytes);
    const auto differs = std::mismatch(expected.begin() + kTimeTextBytes, expected.end(), file.begin() + kTimeTextBytes,
                                       [](uint8_t e, char f) { return e == static_cast<uint8_t>(f); });
    EXPECT_TRUE(differs.first == expected.end())
        << "the recording differs from its layout at byte " << differs.first - expected.begin();
}

}  // namespace
