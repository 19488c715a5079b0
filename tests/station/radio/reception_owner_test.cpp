// The reception owner's decisions on simulated time: scripted transmissions, pauses, ends, a lost
// link and the operators' PTT against a device that plays one 40 ms block at a time and reports each
// one it has played, and a port that the owner writes. Each row says from the script alone when the
// radio must be keyed and released; every row also holds the owner to its invariants: no block is
// played unkeyed, and no block waits with a running device.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <string>
#include <vector>

#include "station/audio/reception_owner.h"

namespace {

constexpr double Block = 0.04;
constexpr double Ms = 0.001;
constexpr int StartDepth = 4;  // JitterBuffers: blocks queued before a device with none starts

enum class Ev { Live, Stored, Finish, LinkLost, ThisOn, ThisOff, RemoteOn, RemoteOff };

struct Step {
    double at;       // seconds
    Ev ev;
    int blocks = 0;  // Live: blocks 40 ms apart; Stored: blocks 10 ms apart
};

// A port write the row expects: at about `at` seconds (within `slack`), keyed or released.
struct Write {
    double at;
    bool on;
    double slack = 0.06;
};

struct Row {
    const char* name;
    std::vector<Step> script;
    std::vector<Write> writes;
    double until = 0;              // seconds simulated
    ReceptionOwner::Times times{};
};

// A block the device played: when it began and ended, and how the port stood meanwhile.
struct Played {
    double from, to;
    bool keyedThroughout;
};

class Simulation {
public:
    explicit Simulation(const Row& row) : row_(row), owner_(row.times) {}

    void Run() {
        std::vector<std::pair<double, Ev>> arrivals;  // every block's arrival, then the other events
        for (const Step& s : row_.script) {
            if (s.ev == Ev::Live || s.ev == Ev::Stored) {
                const double gap = s.ev == Ev::Live ? Block : 0.01;
                for (int i = 0; i < s.blocks; ++i) arrivals.push_back({s.at + i * gap, Ev::Live});
            } else {
                arrivals.push_back({s.at, s.ev});
            }
        }
        size_t next = 0;
        std::stable_sort(arrivals.begin(), arrivals.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        double nextTick = 0.1;
        for (int ms = 0; ms <= int(row_.until / Ms + 0.5); ++ms) {
            now_ = ms * Ms;
            DevicePlays();
            while (next < arrivals.size() && arrivals[next].first <= now_ + Ms / 2) Handle(arrivals[next++].second);
            if (now_ + Ms / 2 >= nextTick) {
                owner_.Tick(now_, Unheard(), device_.empty());
                if (owner_.TakePlayoutPush()) Start();
                Apply();
                nextTick += 0.1;
            }
        }
        left = Unheard();
    }

    std::vector<std::pair<double, bool>> writes;
    std::vector<Played> played;
    uint32_t left = 0;  // blocks never played

private:
    uint32_t Unheard() const { return uint32_t(queued_ + device_.size()); }

    void Handle(Ev ev) {
        switch (ev) {
        case Ev::Live:
            ++queued_;
            owner_.BlockQueued(now_);
            // The start rule: a device with nothing starts at the jitter depth, and on
            // within a reception at more than two; a running device takes every block.
            if (!device_.empty()) Feed();
            else if (queued_ >= StartDepth || (reception_ && queued_ > 2)) Start();
            break;
        case Ev::Finish:
            if (!device_.empty() || queued_ > 0) Start();
            owner_.Finish(now_, Unheard());
            break;
        case Ev::LinkLost: owner_.LinkLost(now_, Unheard()); break;
        case Ev::ThisOn: owner_.ThisPtt(now_, true); break;
        case Ev::ThisOff: owner_.ThisPtt(now_, false); break;
        case Ev::RemoteOn: owner_.RemotePtt(now_, true); break;
        case Ev::RemoteOff: owner_.RemotePtt(now_, false); break;
        case Ev::Stored: break;
        }
        Apply();
    }

    // Blocks to a device holding none: the owner says whether it may play them now.
    void Start() {
        if (queued_ == 0) return;
        if (device_.empty() && !held_) {
            held_ = !owner_.PlayoutStarts(now_, true);
            reception_ = true;
            blockStart_ = now_;
        }
        Feed();
    }

    void Feed() {
        while (queued_ > 0 && device_.size() < 6) {
            --queued_;
            device_.push_back(0);
        }
    }

    void DevicePlays() {
        if (held_ || device_.empty()) {
            blockStart_ = now_;
            blockKeyed_ = keyed_;
            return;
        }
        blockKeyed_ = blockKeyed_ && keyed_;
        if (now_ - blockStart_ + Ms / 2 < Block) return;
        played.push_back({blockStart_, now_, blockKeyed_});
        device_.pop_front();
        Feed();
        blockStart_ = now_;
        blockKeyed_ = keyed_;
        owner_.BufferPlayed(now_, Unheard());
        if (device_.empty() && queued_ == 0) reception_ = owner_.State() != ReceptionOwner::Phase::Idle;
        Apply();
    }

    // The GUI thread's part: the device paused for a break, the port written, then the owner told;
    // a device held for the key runs after the write.
    void Apply() {
        if (owner_.TakeDevicePause()) held_ = true;
        owner_.TakeReceptionEnded();
        const bool want = owner_.WantsKey(now_);
        if (want == keyed_) return;
        keyed_ = want;
        if (!want) blockKeyed_ = false;
        writes.push_back({now_, want});
        if (owner_.KeyWritten(now_, want)) {
            held_ = false;
            blockStart_ = now_;
            blockKeyed_ = true;
        }
    }

    const Row& row_;
    ReceptionOwner owner_;
    double now_ = 0;
    int queued_ = 0;
    std::deque<int> device_;
    bool held_ = false;
    bool keyed_ = false;
    bool reception_ = false;
    double blockStart_ = 0;
    bool blockKeyed_ = false;
};

// Times of the design: a jitter queue of four blocks, 1.728 s of wait for a peer's voice, 51.84 s
// of keying at most; the rows that need a shorter maximum give their own.
ReceptionOwner::Times ShortMaxKeying() {
    ReceptionOwner::Times t;
    t.maxKeying = 1.0;
    return t;
}

// Runs a row and checks its port writes, in order and each within its slack, and that every block
// played keyed throughout.
Simulation RunRow(const Row& row) {
    Simulation sim(row);
    sim.Run();
    EXPECT_EQ(sim.writes.size(), row.writes.size());
    for (size_t i = 0; i < std::min(sim.writes.size(), row.writes.size()); ++i) {
        SCOPED_TRACE("write " + std::to_string(i));
        EXPECT_EQ(sim.writes[i].second, row.writes[i].on);
        EXPECT_NEAR(sim.writes[i].first, row.writes[i].at, row.writes[i].slack);
    }
    for (const Played& p : sim.played) EXPECT_TRUE(p.keyedThroughout) << "a block at " << p.from << " s unkeyed";
    return sim;
}

// The last block's end: the release comes within 50 ms of it.
double LastBlockEnd(double from, int blocks, int startDepth = StartDepth) {
    // The device starts when the start depth has arrived and plays back to back from then on.
    return from + (startDepth - 1) * Block + blocks * Block;
}

TEST(ReceptionOwnerTable, KeysBeforeTheFirstBlockAndReleasesAfterTheLast) {
    const Row rows[] = {
        {"live transmission with R_FINISH: keyed at the start depth, released at the last block",
         {{0.0, Ev::Live, 50}, {2.0, Ev::Finish}},
         {{0.12, true}, {LastBlockEnd(0, 50), false, 0.05}},
         4.0},
        {"R_FINISH lost: released once the last block has played and a block's time more than the "
         "jitter queue passed without one",
         {{0.0, Ev::Live, 50}},
         // the last block arrives at 1.96 s and lasts to 2.0 s; released at the first tick after
         // 2.0 + 0.2 s
         {{0.12, true}, {2.25, false, 0.06}},
         4.0},
        {"a 0.2 s pause inside a transmission: keyed throughout",
         {{0.0, Ev::Live, 25}, {1.2, Ev::Live, 25}, {2.2, Ev::Finish}},
         {{0.12, true}, {LastBlockEnd(1.2, 25, 3), false, 0.05}},
         4.0},
        {"a new transmission while the last drains: the keying goes on",
         {{0.0, Ev::Live, 25}, {1.0, Ev::Finish}, {1.05, Ev::Live, 25}, {2.1, Ev::Finish}},
         {{0.12, true}, {LastBlockEnd(0, 50), false, 0.12}},
         4.0},
        {"the link lost mid-reception: what is queued plays keyed, then the release, no re-key",
         {{0.0, Ev::Live, 30}, {1.2, Ev::LinkLost}},
         {{0.12, true}, {LastBlockEnd(0, 30), false, 0.05}},
         6.0},
        {"a hand-over of stored audio: released when its last block has played",
         {{0.0, Ev::RemoteOn}, {0.05, Ev::Stored, 100}},
         {{0.0, true}, {0.05 + 0.03 + 100 * Block, false, 0.06}},
         6.0},
        {"a live transmission behind a hand-over plays whole after it, keyed throughout",
         {{0.0, Ev::RemoteOn}, {0.05, Ev::Stored, 100}, {1.0, Ev::Live, 50}, {3.0, Ev::Finish}},
         {{0.0, true}, {0.05 + 0.03 + 150 * Block, false, 0.06}},
         9.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Simulation sim = RunRow(row);
        EXPECT_EQ(sim.left, 0u) << "blocks left unplayed";
    }
}

TEST(ReceptionOwnerTable, ThePanelsAndTheReceptionMeetUnderOneRule) {
    const Row rows[] = {
        {"REMOTE PTT, then the peer's voice: one keying from the press to the last block",
         {{0.0, Ev::RemoteOn}, {0.1, Ev::Live, 25}, {1.1, Ev::RemoteOff}, {1.15, Ev::Finish}},
         {{0.0, true}, {LastBlockEnd(0.1, 25), false, 0.05}},
         3.0},
        {"REMOTE PTT without voice: released after the wait for it (RxGapTime)",
         {{0.0, Ev::RemoteOn}},
         {{0.0, true}, {1.728, false, 0.11}},
         3.0},
        {"REMOTE PTT and THIS PTT overlapping: one keying, released at the later release",
         {{0.0, Ev::RemoteOn}, {0.5, Ev::ThisOn}, {1.0, Ev::RemoteOff}, {1.5, Ev::ThisOff}},
         {{0.0, true}, {1.5, false, 0.002}},
         3.0},
        {"REMOTE PTT released while its voice plays: the reception keeps the radio keyed",
         {{0.0, Ev::RemoteOn}, {0.05, Ev::Live, 25}, {0.5, Ev::RemoteOff}, {1.1, Ev::Finish}},
         {{0.0, true}, {LastBlockEnd(0.05, 25), false, 0.05}},
         3.0},
        {"THIS PTT held across a reception: one keying until the later of the two ends",
         {{0.0, Ev::ThisOn}, {0.2, Ev::Live, 25}, {1.3, Ev::Finish}, {2.0, Ev::ThisOff}},
         {{0.0, true}, {2.0, false, 0.002}},
         3.0},
        {"a reception outlasting THIS PTT: released at its last block, not at the button",
         {{0.0, Ev::ThisOn}, {0.1, Ev::Live, 25}, {0.3, Ev::ThisOff}, {1.1, Ev::Finish}},
         {{0.0, true}, {LastBlockEnd(0.1, 25), false, 0.05}},
         3.0},
        {"R_FINISH with nothing received: nothing keyed",
         {{0.5, Ev::Finish}},
         {},
         2.0},
        {"the link lost with nothing queued releases the peer's key at once",
         {{0.0, Ev::RemoteOn}, {0.5, Ev::LinkLost}},
         {{0.0, true}, {0.5, false, 0.002}},
         3.0},
        {"the link lost leaves THIS PTT keyed",
         {{0.0, Ev::ThisOn}, {0.5, Ev::LinkLost}, {1.5, Ev::ThisOff}},
         {{0.0, true}, {1.5, false, 0.002}},
         3.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RunRow(row);
    }
}

// The maximum keying: a short release, during which the playout is held, never audio unkeyed;
// the reception goes on keyed after it, whole.
TEST(ReceptionOwnerTable, TheMaximumKeyingBreaksWithThePlayoutHeld) {
    Row row{"a reception longer than the maximum keying",
            {{0.0, Ev::Live, 75}, {3.0, Ev::Finish}},
            {},
            6.0,
            ShortMaxKeying()};
    Simulation sim(row);
    sim.Run();
    ASSERT_GE(sim.writes.size(), 4u);
    EXPECT_TRUE(sim.writes[0].second);
    EXPECT_FALSE(sim.writes[1].second);
    EXPECT_TRUE(sim.writes[2].second);
    EXPECT_NEAR(sim.writes[2].first - sim.writes[1].first, 0.1728, 0.11) << "the break";
    EXPECT_FALSE(sim.writes.back().second);
    EXPECT_EQ(sim.played.size(), 75u) << "every block played";
    for (const Played& p : sim.played) EXPECT_TRUE(p.keyedThroughout) << "a block at " << p.from << " s unkeyed";
}

// THIS PTT stuck for longer than the maximum keying is released and stays released until the
// next press, as a stuck PTT should be.
TEST(ReceptionOwnerTable, AStuckPanelPttIsReleasedAfterTheMaximumKeying) {
    Row row{"THIS PTT held", {{0.0, Ev::ThisOn}}, {{0.0, true}, {1.1, false, 0.11}}, 4.0, ShortMaxKeying()};
    Simulation sim(row);
    sim.Run();
    ASSERT_EQ(sim.writes.size(), 2u);
    EXPECT_TRUE(sim.writes[0].second);
    EXPECT_FALSE(sim.writes[1].second);
    EXPECT_NEAR(sim.writes[1].first, 1.05, 0.06);
}

// The release counts before the port is written (the station's key action writes it later, on
// the GUI thread): a playout that starts in between is held for the next key, never played into a
// transmitter going off; the key that follows lets it run, and the reception then holds the radio.
TEST(ReceptionOwnerSteps, APlayoutStartingDuringAReleaseWaitsForTheNextKey) {
    ReceptionOwner owner;
    owner.ThisPtt(0.0, true);
    ASSERT_TRUE(owner.WantsKey(0.0));
    EXPECT_FALSE(owner.KeyWritten(0.0, true));
    owner.ThisPtt(1.0, false);
    ASSERT_FALSE(owner.WantsKey(1.0));
    owner.KeyWritten(1.0, false);  // the release decided; its write is still to come
    owner.BlockQueued(1.001);
    EXPECT_FALSE(owner.PlayoutStarts(1.001, true)) << "played while the release is written";
    EXPECT_EQ(owner.State(), ReceptionOwner::Phase::Keying);
    EXPECT_TRUE(owner.WantsKey(1.002));
    EXPECT_TRUE(owner.KeyWritten(1.01, true)) << "the held device is not let go after the key";
    EXPECT_EQ(owner.State(), ReceptionOwner::Phase::Playout);
}

// The end of a reception is reported once, for its state to be cleared; a device lost with blocks
// still unheard ends the reception only after the outer bound.
TEST(ReceptionOwnerSteps, ADeviceThatStopsReportingEndsTheReceptionAtTheOuterBoundOnly) {
    ReceptionOwner owner;
    owner.BlockQueued(0.0);
    ASSERT_TRUE(owner.PlayoutStarts(0.0, false));
    owner.Tick(3.0, 5, false);
    EXPECT_EQ(owner.State(), ReceptionOwner::Phase::Playout) << "ended before the outer bound";
    owner.Tick(3.6, 5, false);
    EXPECT_EQ(owner.State(), ReceptionOwner::Phase::Idle);
    EXPECT_TRUE(owner.TakeReceptionEnded());
    EXPECT_FALSE(owner.TakeReceptionEnded());
}

}  // namespace
