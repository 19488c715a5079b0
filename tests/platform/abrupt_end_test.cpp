// The line an abrupt end writes at once (no library call that may take a lock): its local time
// against the C library's own, in zones east and west of UTC and across a date line.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/abrupt_end.h"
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

}  // namespace
