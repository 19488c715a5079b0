// The watch over the depth of a live reception's queue: its lowest and highest value over a
// window, and the blocks to take out or put in that they call for.
#pragma once

#include <cstdint>
#include <deque>

// How long the depth must stay off before the hold acts: 25 blocks. A burst or a late block is
// seen past, and a block a window keeps up with a far card 4 % off with room to spare.
inline constexpr uint64_t DepthWindowMicros = 1'000'000;
// Blocks the depth may stay above its start for a whole window before a block goes. Two stations
// on the same clock still see the depth one above its start for a window now and then (two blocks
// that arrived together), and no block of theirs may go for it.
inline constexpr int DepthMargin = 1;
// Blocks the depth may stay below its start for a whole window before a block is put in. The
// highest value of a window sees past the phase of the two clocks, so none: the card is fed before
// it runs dry, and the delay stays within a block of its start.
inline constexpr int DepthMarginBelow = 0;

// The lowest and highest depth over the last window. Pure: the caller gives the time.
class DepthWatch {
public:
    // Forgets what was seen: the next See begins a new window.
    void Restart() { open_ = false; }
    // One depth seen at now.
    void See(int depth, uint64_t nowMicros);
    // Once a whole window has been seen: the blocks to take out (lowest - target - DepthMargin)
    // when the lowest depth of the last window was above target + DepthMargin, or minus the blocks
    // to put in (highest - target + DepthMarginBelow) when its highest was below
    // target - DepthMarginBelow;
    // else 0.
    int Judge(int target, uint64_t nowMicros) const;
    // Blocks were taken out (< 0) or put in (> 0): the depths seen are taken as if that had been
    // so all along, so the window goes on without a new wait.
    void Shift(int blocks);

private:
    struct Seen {
        uint64_t at;
        int depth;
    };
    bool open_ = false;
    uint64_t since_ = 0;     // the first depth of this run of the watch
    std::deque<Seen> seen_;  // the depths of the last window, and the one in force at its start
};
