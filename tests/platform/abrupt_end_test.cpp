// The line an abrupt end writes at once (no library call that may take a lock): its local time
// against the C library's own, in zones east and west of UTC and across a date line. A thread's
// own signal stack, and a second crash while the last word is under way, in a child process.
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/abrupt_end.h"
#include "tests/common/abrupt_child.h"
#include "tests/common/temp_folder.h"

namespace {

std::string LocalStamp(std::time_t at) {
    std::tm local{};
    localtime_r(&at, &local);
    char text[32];
    std::strftime(text, sizeof text, "%d.%m.%Y %H:%M:%S", &local);
    return text;
}

// Sets TZ for the test and puts the one before back.
class Zone {
public:
    explicit Zone(const char* zone) {
        if (const char* was = std::getenv("TZ")) before_ = was, hadOne_ = true;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~Zone() {
        if (hadOne_) ::setenv("TZ", before_.c_str(), 1);
        else ::unsetenv("TZ");
        ::tzset();
    }
    Zone(const Zone&) = delete;
    Zone& operator=(const Zone&) = delete;

private:
    std::string before_;
    bool hadOne_ = false;
};

TEST(LineAtOnce, StampsTheLocalTimeOfItsZoneAndEndsTheLine) {
    const char* const zones[] = {"UTC0", "EST5", "IST-5:30", "<-12>12", "<+14>-14"};
    for (const char* zone : zones) {
        SCOPED_TRACE(zone);
        const Zone inZone(zone);
        const TempFolder folder;
        const std::string path = (folder.Path() / "log.txt").string();
        std::ofstream(path) << "before\r\n";
        platform::PrepareLineAtOnce(path);
        const std::time_t first = std::time(nullptr);
        platform::LineAtOnce("SIGABRT", ": the program ends", " at once");
        const std::time_t last = std::time(nullptr);
        std::stringstream text;
        text << std::ifstream(path).rdbuf();
        const std::string written = text.str();
        ASSERT_EQ(written.rfind("before\r\n", 0), 0u) << "the file was not added to";
        const std::string line = written.substr(8);
        const std::string end = ": SIGABRT: the program ends at once\r\n";
        // The second may turn between the reference and the line: either side of it is right.
        EXPECT_TRUE(line == LocalStamp(first) + end || line == LocalStamp(last) + end)
            << line << " against " << LocalStamp(first);
    }
}

// The alternate signal stack of the calling thread: 0 when it has none.
size_t SignalStackSize() {
    stack_t current{};
    if (::sigaltstack(nullptr, &current) != 0 || (current.ss_flags & SS_DISABLE) != 0) return 0;
    return current.ss_size;
}

TEST(AbruptEndStack, GivesTheThreadAStackWhileItLivesAndKeepsOneItHad) {
    std::thread([] {
        // A sanitizer's runtime may give each thread one of its own: the thread starts without.
        stack_t before{};
        ::sigaltstack(nullptr, &before);
        stack_t none{};
        none.ss_flags = SS_DISABLE;
        ASSERT_EQ(::sigaltstack(&none, nullptr), 0);
        {
            const platform::AbruptEndStack stack;
            EXPECT_GE(SignalStackSize(), 64u * 1024u);
        }
        // A stack left registered after it is unmapped would take the next fault's handler
        // into memory that is gone.
        EXPECT_EQ(SignalStackSize(), 0u) << "the stack was left to the thread after the scope";
        static char own[128 * 1024];
        stack_t mine{};
        mine.ss_sp = own;
        mine.ss_size = sizeof own;
        ASSERT_EQ(::sigaltstack(&mine, nullptr), 0);
        {
            const platform::AbruptEndStack stack;
            EXPECT_EQ(SignalStackSize(), sizeof own);
        }
        EXPECT_EQ(SignalStackSize(), sizeof own) << "the thread's own stack was taken from it";
        if ((before.ss_flags & SS_DISABLE) == 0) ::sigaltstack(&before, nullptr);
        else ::sigaltstack(&none, nullptr);
    }).join();
}

// The last word of the child: it notes its start and its end in the line file, and between them
// takes as long as the row asks (or never ends).
std::atomic<bool> wordBegun{false};
int wordMs = 0;

void SlowWord(const char* reason) {
    platform::LineAtOnce(reason, ": the word begins");
    wordBegun = true;
    if (wordMs < 0)
        for (;;) platform::PauseAtOnce(100);
    platform::PauseAtOnce(wordMs);
    platform::LineAtOnce(reason, ": the word ends");
}

TEST(SecondCrash, WaitsForTheLastWordOfTheFirstButNotForEver) {
    if (SanitizerTakesFaults) GTEST_SKIP() << "the sanitizer ends the program at the first fault";
    struct Row {
        const char* name;
        int wordMs;         // how long the word takes, -1 for never
        bool wordEnds;      // the line of its end is written
        int atMostMs;       // the whole child, on a loaded machine
    };
    const Row rows[] = {
        {"a word of 600 ms ends before the program does", 600, true, 6000},
        {"a word that hangs holds the second crash about 2 s", -1, false, 8000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const TempFolder folder;
        const std::string path = folder.File("log.txt");
        std::ofstream(path) << "";
        const ChildEnd end = EndInChild(
            [&] {
                wordMs = row.wordMs;
                platform::InstallAbruptEndHandlers(SlowWord);
                platform::PrepareLineAtOnce(path);
                std::thread first([] {
                    const platform::AbruptEndStack stack;
                    FaultNow();
                });
                std::thread second([&] {
                    const platform::AbruptEndStack stack;
                    while (!wordBegun) std::this_thread::yield();
                    platform::LineAtOnce("the second crash");
                    FaultNow();
                });
                first.join();
                second.join();
            },
            row.atMostMs);
        ASSERT_TRUE(end.inTime) << "the program hung on its last word";
        EXPECT_EQ(end.signal, SIGSEGV);
        std::stringstream text;
        text << std::ifstream(path).rdbuf();
        const std::string written = text.str();
        EXPECT_NE(written.find("SIGSEGV: the word begins"), std::string::npos) << written;
        EXPECT_NE(written.find("the second crash"), std::string::npos) << written;
        EXPECT_EQ(written.find("SIGSEGV: the word ends") != std::string::npos, row.wordEnds) << written;
    }
}

}  // namespace
