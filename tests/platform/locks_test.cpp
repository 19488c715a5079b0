// The re-entrant critical section and the multi-read/exclusive-write lock across threads.
#include <gtest/gtest.h>

#include "platform/gui.h"
#include "platform/locks.h"
#include "tests/platform/lock_probe.h"

namespace {

using platform::MultiReadExclusiveWriteSync;

// The owner enters twice, so the section stays closed to the other thread until the count of its
// leaves matches its entries.
TEST(CriticalSection, OwnerReentersAndOtherThreadsWaitUntilTheLastLeave) {
    platform::CriticalSection section;
    section.Enter();
    section.Enter();
    {
        BlockingStep other([&] {
            section.Enter();
            section.Leave();
        });
        // Waiting BlockedForMs and finding the step unfinished is taken as proof that it is
        // blocked.
        EXPECT_FALSE(other.FinishesWithin(BlockedForMs));
        section.Leave();
        EXPECT_FALSE(other.FinishesWithin(BlockedForMs)) << "one Leave of two freed the section";
        section.Leave();
        EXPECT_TRUE(other.FinishesWithin(FreedWithinMs));
    }
}

TEST(MultiReadExclusiveWrite, ReadersOfSeveralThreadsShareTheLock) {
    MultiReadExclusiveWriteSync lock;
    // The first reader keeps its read on another thread for the whole test, so the second reader
    // can finish only if reads do not exclude each other.
    HeldOnOtherThread firstReader([&] { lock.BeginRead(); }, [&] { lock.EndRead(); });
    BlockingStep secondReader([&] {
        lock.BeginRead();
        lock.EndRead();
    });
    EXPECT_TRUE(secondReader.FinishesWithin(FreedWithinMs));
}

TEST(MultiReadExclusiveWrite, NestedReadHoldsOffAWriterUntilTheOutermostEnd) {
    MultiReadExclusiveWriteSync lock;
    lock.BeginRead();
    lock.BeginRead();
    // The writer starts while this thread holds two nested reads, and it has to wait through both
    // EndRead calls.
    BlockingStep writer([&] {
        lock.BeginWrite();
        lock.EndWrite();
    });
    EXPECT_FALSE(writer.FinishesWithin(BlockedForMs));
    lock.EndRead();
    EXPECT_FALSE(writer.FinishesWithin(BlockedForMs)) << "the inner EndRead released the lock";
    lock.EndRead();
    EXPECT_TRUE(writer.FinishesWithin(FreedWithinMs));
}

// The writer takes write, read and write again on one thread; each of the three holds must be
// ended before a reader of another thread gets in.
TEST(MultiReadExclusiveWrite, WriterReentersForReadAndWriteAndHoldsOffReadersToTheEnd) {
    MultiReadExclusiveWriteSync lock;
    lock.BeginWrite();
    lock.BeginRead();
    lock.BeginWrite();
    BlockingStep reader([&] {
        lock.BeginRead();
        lock.EndRead();
    });
    EXPECT_FALSE(reader.FinishesWithin(BlockedForMs));
    lock.EndWrite();
    EXPECT_FALSE(reader.FinishesWithin(BlockedForMs)) << "the inner EndWrite released the lock";
    lock.EndRead();
    EXPECT_FALSE(reader.FinishesWithin(BlockedForMs)) << "the writer's own read released the lock";
    lock.EndWrite();
    EXPECT_TRUE(reader.FinishesWithin(FreedWithinMs));
}

TEST(MultiReadExclusiveWrite, WriterOnAnotherThreadExcludesReadersAndWriters) {
    struct Case {
        const char* name;
        bool secondWrites;
    };
    // Each case uses a fresh lock, and SCOPED_TRACE names the case in any failure.
    for (const Case& c : {Case{"reader waits for writer", false}, Case{"writer waits for writer", true}}) {
        SCOPED_TRACE(c.name);
        MultiReadExclusiveWriteSync lock;
        // The constructor returns only after BeginWrite has returned on the holder's thread, so
        // the second thread always starts against a held lock.
        HeldOnOtherThread writer([&] { lock.BeginWrite(); }, [&] { lock.EndWrite(); });
        BlockingStep second([&] {
            if (c.secondWrites) {
                lock.BeginWrite();
                lock.EndWrite();
            } else {
                lock.BeginRead();
                lock.EndRead();
            }
        });
        EXPECT_FALSE(second.FinishesWithin(BlockedForMs));
        // Release ends the write and joins the holder's thread before the bounded wait starts.
        writer.Release();
        EXPECT_TRUE(second.FinishesWithin(FreedWithinMs));
    }
}

TEST(MultiReadExclusiveWrite, ReaderOnAnotherThreadExcludesAWriter) {
    MultiReadExclusiveWriteSync lock;
    HeldOnOtherThread reader([&] { lock.BeginRead(); }, [&] { lock.EndRead(); });
    BlockingStep writer([&] {
        lock.BeginWrite();
        lock.EndWrite();
    });
    EXPECT_FALSE(writer.FinishesWithin(BlockedForMs));
    reader.Release();
    EXPECT_TRUE(writer.FinishesWithin(FreedWithinMs));
}

// A thread that already reads can still ask to write: it waits only for readers of other threads,
// never for its own read, which would deadlock it.
TEST(MultiReadExclusiveWrite, ReaderThatAsksToWriteWaitsOnlyForTheOthers) {
    MultiReadExclusiveWriteSync lock;
    {
        // Alone: the upgrade goes through at once.
        BlockingStep upgrade([&] {
            lock.BeginRead();
            lock.BeginWrite();
            lock.EndWrite();
            lock.EndRead();
        });
        EXPECT_TRUE(upgrade.FinishesWithin(FreedWithinMs));
    }
    // The first upgrade's thread was joined at the closing brace above, so the lock is free again
    // when this reader takes it.
    HeldOnOtherThread otherReader([&] { lock.BeginRead(); }, [&] { lock.EndRead(); });
    BlockingStep upgrade([&] {
        lock.BeginRead();
        lock.BeginWrite();
        lock.EndWrite();
        lock.EndRead();
    });
    EXPECT_FALSE(upgrade.FinishesWithin(BlockedForMs));
    otherReader.Release();
    EXPECT_TRUE(upgrade.FinishesWithin(FreedWithinMs));
}

TEST(MultiReadExclusiveWrite, GuardsReleaseOnScopeExit) {
    MultiReadExclusiveWriteSync lock;
    { platform::WriteGuard write(lock); }
    { platform::ReadGuard read(lock); }
    // Both guards above sit in empty scopes; if either had left a hold behind, this writer on
    // another thread would block.
    BlockingStep writer([&] { platform::WriteGuard write(lock); });
    EXPECT_TRUE(writer.FinishesWithin(FreedWithinMs));
}

// The count behind the lock rule: every entry of a lock that workers take, on this thread only.
TEST(LockRule, HeldCountFollowsTheSharedLocksOfThisThread) {
    platform::CriticalSection shared;
    platform::CriticalSection guiOnly{platform::LockScope::GuiThreadOnly};
    MultiReadExclusiveWriteSync table;
    HeldOnOtherThread elsewhere([&] { shared.Enter(); }, [&] { shared.Leave(); });
    // The shared lock is held only on the other thread, so the count of this thread must still be
    // 0.
    EXPECT_EQ(platform::HeldSharedLocks(), 0) << "another thread's hold was counted here";
    elsewhere.Release();

    struct Step {
        const char* name;
        std::function<void()> run;
        int held;
    };
    // Each step is followed by the count it must leave. A GUI-only lock adds nothing, each read or
    // write hold adds one, and an EndRead with no matching BeginRead leaves the count at 2 rather
    // than lowering it.
    const Step steps[] = {
        {"enter", [&] { shared.Enter(); }, 1},
        {"enter again", [&] { shared.Enter(); }, 2},
        {"a GUI-only lock", [&] { guiOnly.Enter(); }, 2},
        {"read", [&] { table.BeginRead(); }, 3},
        {"write while reading", [&] { table.BeginWrite(); }, 4},
        {"end write", [&] { table.EndWrite(); }, 3},
        {"end read", [&] { table.EndRead(); }, 2},
        {"an end read never begun", [&] { table.EndRead(); }, 2},
        {"leave", [&] { shared.Leave(); }, 1},
        {"leave again", [&] { shared.Leave(); }, 0},
        {"leave the GUI-only lock", [&] { guiOnly.Leave(); }, 0},
    };
    for (const Step& step : steps) {
        step.run();
        EXPECT_EQ(platform::HeldSharedLocks(), step.held) << step.name;
    }
}

TEST(LockRuleDeathTest, WaitWithASharedLockHeldEndsTheProgram) {
    // Without the check the death tests below would pass for nothing, so this stops the test
    // first.
    ASSERT_TRUE(platform::LockChecksEnabled()) << "the tests run without the lock rule check";
    // The threadsafe style re-runs the test binary for each death statement, so the dying child
    // does not start as a fork of a process with other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // One shared lock held across DelayMs must end the child with a message naming the wait and
    // the count of locks held.
    EXPECT_DEATH(
        {
            platform::CriticalSection sendLock;
            sendLock.Enter();
            DelayMs(1);
        },
        "DelayMs while this thread holds 1 lock");
    // A read hold counts like an entry, and CheckNoSharedLockHeld is the same check, carrying the
    // name of the caller's own wait.
    EXPECT_DEATH(
        {
            MultiReadExclusiveWriteSync table;
            table.BeginRead();
            platform::CheckNoSharedLockHeld("MessageBox");
        },
        "MessageBox while this thread holds 1 lock");
    // Locks only the GUI thread takes may be held across its waits.
    platform::CriticalSection readLock{platform::LockScope::GuiThreadOnly};
    // This runs in the test process itself, so if the check counted this lock the whole test would
    // die here instead of passing.
    readLock.Enter();
    DelayMs(1);
    readLock.Leave();
}

}  // namespace
