// A worker's message queue: order, the quit message, the bounded get and the reset for a new thread.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/thread_queue.h"
#include "tests/platform/lock_probe.h"

namespace {

using platform::ThreadMessage;
using platform::ThreadMessageQueue;
using Clock = std::chrono::steady_clock;

// Steady clock, so a change of wall-clock time cannot distort the timing checks.
long long MsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

TEST(ThreadMessageQueue, DeliversMessagesInPostOrderWithTheirParameters) {
    ThreadMessageQueue queue;
    // Message 1001 is posted twice with different parameters, so the order check also shows equal
    // ids are neither merged nor reordered.
    queue.Post(1001, 1, -1);
    queue.Post(1002, 2, -2);
    queue.Post(1001, 3, 300);
    ThreadMessage m;
    for (const ThreadMessage& want : {ThreadMessage{1001, 1, -1}, ThreadMessage{1002, 2, -2},
                                      ThreadMessage{1001, 3, 300}}) {
        // ASSERT stops the loop at the first missing message rather than comparing a stale `m`.
        ASSERT_TRUE(queue.Get(m));
        EXPECT_EQ(m.message, want.message);
        EXPECT_EQ(m.wParam, want.wParam);
        EXPECT_EQ(m.lParam, want.lParam);
    }
}

TEST(ThreadMessageQueue, GetWaitsForAMessageFromAnotherThread) {
    ThreadMessageQueue queue;
    ThreadMessage m;
    BlockingStep getter([&] { queue.Get(m); });
    // The getter is expected not to finish while the queue is empty, and to finish soon after the
    // post.
    EXPECT_FALSE(getter.FinishesWithin(BlockedForMs));
    queue.Post(7, 70, 700);
    ASSERT_TRUE(getter.FinishesWithin(FreedWithinMs));
    EXPECT_EQ(m.message, 7u);
    EXPECT_EQ(m.wParam, 70u);
}

TEST(ThreadMessageQueue, QuitEndsAWaitingGetAndEveryGetAfterIt) {
    ThreadMessageQueue queue;
    // Starts true, so a false afterwards can only have come from Get.
    bool result = true;
    ThreadMessage m;
    BlockingStep getter([&] { result = queue.Get(m); });
    EXPECT_FALSE(getter.FinishesWithin(BlockedForMs));
    queue.PostQuit();
    ASSERT_TRUE(getter.FinishesWithin(FreedWithinMs));
    EXPECT_FALSE(result);
    queue.Post(5);
    EXPECT_FALSE(queue.Get(m)) << "a message after the quit was delivered";
}

// The messages posted before the quit reach the thread first, as a quit message queued behind them.
TEST(ThreadMessageQueue, MessagesPostedBeforeTheQuitAreStillDelivered) {
    ThreadMessageQueue queue;
    queue.Post(1);
    queue.Post(2);
    // The quit sits behind 1 and 2; message 3, posted after it, is never returned, and the third
    // Get reports the quit instead.
    queue.PostQuit();
    queue.Post(3);
    ThreadMessage m;
    ASSERT_TRUE(queue.Get(m));
    EXPECT_EQ(m.message, 1u);
    ASSERT_TRUE(queue.Get(m));
    EXPECT_EQ(m.message, 2u);
    EXPECT_FALSE(queue.Get(m));
}

TEST(ThreadMessageQueue, GetForTellsTimeOutFromQuitAndMessage) {
    struct Case {
        const char* name;
        bool postMessage;
        bool postQuit;
        bool wantResult;
        bool wantTimedOut;
    };
    const Case cases[] = {
        {"empty queue times out", false, false, false, true},
        {"message is delivered", true, false, true, false},
        {"quit is not a time-out", false, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ThreadMessageQueue queue;
        if (c.postMessage) queue.Post(42, 4);
        // The quit row expects false from GetFor with timedOut false, which tells a quit apart
        // from a time-out.
        if (c.postQuit) queue.PostQuit();
        ThreadMessage m;
        // Set to the opposite of the expected value, so the check below fails unless GetFor writes
        // it.
        bool timedOut = !c.wantTimedOut;
        // A ready answer is asked for with a long time-out, so that waiting for it shows however
        // late a loaded machine lets the thread run.
        const uint32_t timeOutMs = c.wantTimedOut ? 80 : 20000;
        const auto start = Clock::now();
        EXPECT_EQ(queue.GetFor(m, timeOutMs, timedOut), c.wantResult);
        const long long took = MsSince(start);
        EXPECT_EQ(timedOut, c.wantTimedOut);
        if (c.wantTimedOut) {
            // The 80 ms time-out must really be waited for, with at most 5 ms of slack, and not be
            // overrun by seconds.
            EXPECT_GE(took, 75);
            EXPECT_LT(took, 2000);
        } else {
            // Half the 20000 ms time-out, so a ready answer that waited out the full time-out is
            // caught.
            EXPECT_LT(took, 10000) << "a ready answer waited for the time-out";
        }
        if (c.wantResult) {
            EXPECT_EQ(m.message, 42u);
        }
    }
}

TEST(ThreadMessageQueue, GetForReturnsAMessagePostedDuringTheWait) {
    ThreadMessageQueue queue;
    std::thread poster([&] {
        // The 30 ms delay lets the post usually land while GetFor is already waiting.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        queue.Post(9);
    });
    ThreadMessage m;
    bool timedOut = true;
    const auto start = Clock::now();
    EXPECT_TRUE(queue.GetFor(m, 5000, timedOut));
    // Returning well inside the 5000 ms time-out shows GetFor woke on the post, not at the
    // deadline.
    EXPECT_LT(MsSince(start), 2000);
    EXPECT_FALSE(timedOut);
    EXPECT_EQ(m.message, 9u);
    poster.join();
}

TEST(ThreadMessageQueue, ResetForgetsTheQuitAndTheQueuedMessages) {
    ThreadMessageQueue queue;
    queue.Post(1);
    queue.PostQuit();
    // Reset drops both the queued message 1 and the quit.
    queue.Reset();
    ThreadMessage m;
    bool timedOut = false;
    EXPECT_FALSE(queue.GetFor(m, 20, timedOut));
    EXPECT_TRUE(timedOut) << "a message or the quit of the old thread survived the reset";
    // After the reset the queue delivers normally again.
    queue.Post(2);
    ASSERT_TRUE(queue.Get(m));
    EXPECT_EQ(m.message, 2u);
}

}  // namespace
