// The release of an abrupt end: the data port cleared with the entry armed at the library's load,
// whatever the radio and the F lines were, and no write of the station after it.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "station/radio/radio_release.h"
#include "station/settings.h"
#include "tests/station/radio/radio_fixture.h"

namespace radio_test {
namespace {

class RadioRelease : public RadioTest {
protected:
    void SetUp() override {
        RadioTest::SetUp();
        ResetRadioRelease();
        TXMode = 2;
        FControlEnabled = 1;
        ArmRadioRelease(FakeOut32, static_cast<uint16_t>(LptBase));
    }
    void TearDown() override {
        ResetRadioRelease();
        RadioTest::TearDown();
    }
};

TEST_F(RadioRelease, ClearsTheDataPortAndNoWriteComesAfter) {
    struct Row {
        const char* name;
        std::function<void()> after;  // what the station still does once the release has run
    };
    const Row rows[] = {
        {"a keying", SetPTTOn},
        {"a hold for a playback", [] { HoldPTT(true); }},
        {"a pulse on an F line", F1Click},
        {"an unkeying", SetPTTOff},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ResetRadioRelease();
        ArmRadioRelease(FakeOut32, static_cast<uint16_t>(LptBase));
        SetPTTOn();
        Writes.clear();
        ASSERT_TRUE(ReleaseRadioAtOnce());
        row.after();
        EXPECT_EQ(Writes, (std::vector<PortWrite>{{static_cast<uint16_t>(LptBase), 0}}));
    }
}

TEST_F(RadioRelease, WritesNothingOnceTheLibraryIsGoing) {
    DisarmRadioRelease();
    EXPECT_FALSE(ReleaseRadioAtOnce());
    EXPECT_TRUE(Writes.empty());
}

}  // namespace
}  // namespace radio_test
