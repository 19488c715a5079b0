// Keying, the F-line pulses, the mute and the one-byte commands, against the recording link and
// the fake port.
#include <QTimer>

#include "station/log.h"
#include "tests/station/radio/radio_fixture.h"

namespace radio_test {
namespace {

using Codes = std::vector<uint8_t>;
using Values16 = std::vector<uint16_t>;

// Each row sets the transmit mode, the F-line switch and the keyed state, clicks once, then checks
// the port values, the peer answers, the panel labels and the final TXOn. The PTT bit 0 is kept in
// every write: for "F2 keyed", 5 is the pulse with bit 0 set, and 1 is bit 0 alone after the wait.
TEST_F(RadioTest, FLinePulsesWriteTheLineWithThePttBitAsItIsAfterTheWait) {
    struct Case {
        const char* name;
        void (*click)();
        uint8_t keyed;
        bool releasedDuringWait;
        int txMode;
        uint8_t fControl;
        Values16 writes;
        Codes answers;
        std::vector<int> labels;
    };
    // In the F3 row the timed release lands mid-pulse: it writes 0 and answers 20, and the end of
    // the pulse writes 0 again with no PTT bit. The answer 26, 27 or 28 follows the line clicked.
    const Case cases[] = {
        {"F1 unkeyed: 2, then 0", F1Click, 0, false, 2, 1, {2, 0}, {26}, {1}},
        {"F2 keyed: 5, then 1, the radio stays keyed", F2Click, 1, false, 2, 1, {5, 1}, {27}, {2}},
        {"F3 keyed, released during the wait: the release is not undone", F3Click, 1, true, 2, 1, {9, 0, 0},
         {20, 28}, {3}},
        {"Scroll Lock keying: the pulse still goes to the port, the release is kept", F1Click, 1, true, 3, 1,
         {3, 0}, {20, 26}, {1}},
        {"F lines off: no pulse, no label, no answer", F2Click, 0, false, 2, 0, {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        TXMode = c.txMode;
        FControlEnabled = c.fControl;
        TXOn = c.keyed;
        // ScrollLockState copies the keyed flag, so a Scroll Lock row starts with the key already
        // down, as SetPTTOn would leave it.
        ScrollLockState = c.keyed;
        // A Qt single shot only fires while events are processed, so this release can come in only
        // during the click's wait, between the pulse write and the final write.
        if (c.releasedDuringWait) QTimer::singleShot(100, [] { SetPTTOff(); });
        c.click();
        EXPECT_EQ(Values(), c.writes);
        EXPECT_EQ(link.Commands(), c.answers);
        EXPECT_EQ(view.fLines, c.labels);
        // A release during the wait must hold: TXOn ends at 0, not at the keyed value it had
        // before the pulse.
        EXPECT_EQ(TXOn, c.releasedDuringWait ? 0 : c.keyed);
    }
}

// With no port function the click returns before any label or answer, not just before the write.
TEST_F(RadioTest, WithoutThePortLibraryAnFLineDoesNothingAtAll) {
    pOut32Func = nullptr;
    F1Click();
    EXPECT_TRUE(link.Commands().empty());
    EXPECT_TRUE(view.fLines.empty());
}

// Only mode 2 writes the port, and mode 3 presses Scroll Lock instead; modes 1 and 7 leave both
// alone. Every mode still answers 19 on keying and 20 on release and reports two TX changes to the
// panel.
TEST_F(RadioTest, KeyingFollowsTheTransmitModeAndAlwaysAnswersThePeer) {
    struct Case {
        const char* name;
        int txMode;
        Values16 writes;        // after SetPTTOn, then SetPTTOff
        uint8_t scrollWhileOn;  // the station's Scroll Lock state while keyed
    };
    const Case cases[] = {
        {"VOX: no output", 1, {}, 0},
        {"LPT: data bit 0", 2, {1, 0}, 0},
        {"Scroll Lock: the key state, no port", 3, {}, 1},
        {"another value: no output", 7, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        TXMode = c.txMode;
        SetPTTOn();
        EXPECT_EQ(TXOn, 1);
        EXPECT_EQ(LastPttTime, now);
        EXPECT_EQ(ScrollLockState & 1, c.scrollWhileOn);
        // Moving the clock one second lets the next LastPttTime check prove that the release
        // stamps its own time.
        Advance(1);
        SetPTTOff();
        EXPECT_EQ(TXOn, 0);
        EXPECT_EQ(LastPttTime, now);
        EXPECT_EQ(ScrollLockState & 1, 0);
        EXPECT_EQ(Values(), c.writes);
        EXPECT_EQ(link.Commands(), (Codes{19, 20}));
        EXPECT_EQ(view.txChanges, 2);
    }
}

// SetPTTOn leaves a Scroll Lock that is already on as it is rather than toggling it off, while
// SetPTTOff still clears it.
TEST_F(RadioTest, ScrollLockAlreadyOnIsNotPressedAgain) {
    TXMode = 3;
    ScrollLockState = 1;
    SetPTTOn();
    EXPECT_EQ(ScrollLockState, 1);
    SetPTTOff();
    EXPECT_EQ(ScrollLockState, 0);
}

// On a server, sending stops at the first peer that fails and resets once. A client with an
// inactive connection returns true having sent nothing, and a short or failing client send
// reconnects once.
TEST_F(RadioTest, SendPTTOnIsTrueExactlyWhenTheLinkWasUpAndTheSendWorked) {
    struct Case {
        const char* name;
        uint8_t serverMode;
        std::function<void(transmit_test::RecordingLink&)> set;
        bool result;
        size_t sent;
        int resets;
        int reconnects;
    };
    using Link = transmit_test::RecordingLink;
    const Case cases[] = {
        {"server without its link", 1, [](Link& l) { l.serverLinkUp = false; }, false, 0, 0, 0},
        {"server, every peer takes it", 1, [](Link& l) { l.peerFinishResults = {true, true}; }, true, 2, 0, 0},
        {"server, a failed peer ends the loop and resets", 1, [](Link& l) { l.peerFinishResults = {false, true}; },
         false, 1, 1, 0},
        {"server, a fault resets", 1, [](Link& l) { l.throwOnSend = true; }, false, 0, 1, 0},
        {"client without its link", 0, [](Link& l) { l.clientLinkUp = false; }, false, 0, 0, 0},
        {"client before its login", 0, [](Link& l) { l.clientLoggedIn = false; }, false, 0, 0, 0},
        {"client with its connection inactive sends nothing", 0, [](Link& l) { l.clientConnected = false; }, true,
         0, 0, 0},
        {"client, a short send reconnects", 0, [](Link& l) { l.shortenSendsBy = 1; }, false, 1, 0, 1},
        {"client, a fault reconnects", 0, [](Link& l) { l.throwOnSend = true; }, false, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        ServerMode = c.serverMode;
        c.set(link);
        EXPECT_EQ(SendPTTOn(31), c.result);
        EXPECT_EQ(link.Commands().size(), c.sent);
        EXPECT_EQ(link.serverResets, c.resets);
        EXPECT_EQ(link.clientReconnects, c.reconnects);
        // Recovery has to start only after every send lock is released, and the link counts any
        // lock still held at that moment.
        EXPECT_EQ(link.locksHeldAtRecovery, 0) << "a send lock was held into the recovery";
    }
}

TEST_F(RadioTest, AFailedAnswerLeavesTheRadioKeyed) {
    // Shortening each send by a byte makes the answer fail, yet the keying write of 1 stays and
    // the failure is only logged and answered by one reconnect.
    link.shortenSendsBy = 1;
    SetPTTOn();
    EXPECT_EQ(Values(), Values16{1});
    EXPECT_NE(ClientLog().find("SetPTTOn: Sending R_COMMAND_ABON_PTT_ON_OK ERROR!"), std::string::npos) << ClientLog();
    EXPECT_EQ(link.clientReconnects, 1);
    EXPECT_EQ(link.locksHeldAtRecovery, 0);

    // The server leaves a peer's trouble to its time-outs: the other peers are not told, nothing resets.
    ServerMode = 1;
    // The first peer fails, so only one command goes out. Unlike SendPTTOn, this release resets
    // nothing.
    link.peerFinishResults = {false, true};
    const size_t before = link.Commands().size();
    SetPTTOff();
    EXPECT_EQ(Values(), (Values16{1, 0}));
    EXPECT_EQ(link.Commands().size(), before + 1);
    EXPECT_EQ(link.serverResets, 0);
}

// FakeOut32 records the write before throwing, so TXOn still changes and 19 goes out. The failed
// F2 pulse, though, sends no 27.
TEST_F(RadioTest, APortFaultIsLoggedAndTheStateChangesAllTheSame) {
    PortThrows = true;
    SetPTTOn();
    EXPECT_EQ(TXOn, 1);
    F2Click();
    EXPECT_NE(ServerLog().find("SetPTTOn: pOut32Func ERROR"), std::string::npos) << ServerLog();
    EXPECT_NE(ServerLog().find("F2Click: pOut32Func ERROR"), std::string::npos) << ServerLog();
    EXPECT_EQ(link.Commands(), Codes{19}) << "a failed pulse sends no answer";
}

// SetOutOn clears AudioSendEnabled and answers 30. Each toggle flips the flag and answers 29 when
// it turns on and 30 when it turns off, and every change is shown on the panel.
TEST_F(RadioTest, MuteTogglesTheOutgoingAudioAndAnswers) {
    SetOutOn();
    EXPECT_EQ(AudioSendEnabled, 0);
    ToggleOut();
    EXPECT_EQ(AudioSendEnabled, 1);
    ToggleOut();
    EXPECT_EQ(AudioSendEnabled, 0);
    EXPECT_EQ(link.Commands(), (Codes{30, 29, 30}));
    EXPECT_EQ(view.muteChanges, 3);
}

// Only the peer's request is dropped: a panel hold keeps the radio keyed and writes no 0, and an
// unkeyed radio writes nothing.
TEST_F(RadioTest, ALostLinkReleasesARadioThePeerKeyedOnly) {
    struct Case {
        const char* name;
        std::function<void()> keying;
        Values16 writes;
        uint8_t keyedAfter;
    };
    const Case cases[] = {
        {"keyed by the peer: released", [] { KeyForPeer(); }, {1, 0}, 0},
        {"held by the THIS panel: stays keyed", [] { HoldPTT(true); }, {1}, 1},
        {"both: the panel's hold stays", [] { KeyForPeer(); HoldPTT(true); }, {1}, 1},
        {"not keyed: nothing", [] {}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        c.keying();
        ReleasePttOfLostLink();
        EXPECT_EQ(Values(), c.writes);
        EXPECT_EQ(TXOn, c.keyedAfter);
        // Ends the panel hold so that no row's keying carries into the next.
        HoldPTT(false);
    }
}

// Command 13 ends the peer's request only: a hold of this station's panel stays.
TEST_F(RadioTest, ThePeersReleaseEndsItsOwnRequestOnly) {
    KeyForPeer();
    HoldPTT(true);
    ReleaseForPeer();
    // The panel hold alone keeps TXOn at 1 once the peer's request ends; the release comes with
    // the hold's end.
    EXPECT_EQ(TXOn, 1);
    HoldPTT(false);
    EXPECT_EQ(TXOn, 0);
    EXPECT_EQ(Values(), (Values16{1, 0}));
    EXPECT_EQ(link.Commands(), (Codes{19, 20}));
}

}  // namespace
}  // namespace radio_test
