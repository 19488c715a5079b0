// The real parallel-port library without a port to reach: it refuses quietly, says why, and a
// reload starts without the old refusal.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/library.h"

namespace {

using Inp32Func = int16_t (*)(uint16_t port);
using Out32Func = void (*)(uint16_t port, uint16_t value);
using LastRefusalFunc = const char* (*)();

struct PortLibrary {
    // Each member's address is taken here before the member list finishes; `error` is declared
    // above `handle`, so the string already exists when LoadLibraryAt writes a load failure into
    // it.
    PortLibrary() : handle(platform::LoadLibraryAt(REAL_ICENTR_PATH, &error)) {
        // Every entry point is looked up even if loading failed; Complete() is what the tests
        // check before calling any of them.
        inp32 = reinterpret_cast<Inp32Func>(platform::FindEntryPoint(handle, "Inp32"));
        out32 = reinterpret_cast<Out32Func>(platform::FindEntryPoint(handle, "Out32"));
        lastRefusal = reinterpret_cast<LastRefusalFunc>(platform::FindEntryPoint(handle, "LastRefusal"));
        out32AtOnce = reinterpret_cast<Out32Func>(platform::FindEntryPoint(handle, "Out32AtOnce"));
    }
    // Freeing the handle on destruction is what lets the reload test load the library afresh in a
    // new object.
    ~PortLibrary() { platform::FreeLibraryHandle(handle); }
    // Copies are deleted so each loaded handle is freed by exactly one object.
    PortLibrary(const PortLibrary&) = delete;
    PortLibrary& operator=(const PortLibrary&) = delete;

    // True only when all four entry points were found, so a test that asserts this never calls
    // through a null pointer.
    bool Complete() const {
        return inp32 != nullptr && out32 != nullptr && lastRefusal != nullptr && out32AtOnce != nullptr;
    }

    // Must stay declared before `handle`: members are built in declaration order.
    std::string error;
    platform::LibraryHandle handle;
    Inp32Func inp32 = nullptr;
    Out32Func out32 = nullptr;
    LastRefusalFunc lastRefusal = nullptr;
    Out32Func out32AtOnce = nullptr;
};

class RealPortLibrary : public ::testing::Test {
protected:
    // If any of these devices exists, the library could really open a port, so the tests' expected
    // refusals would not hold.
    void SetUp() override {
        for (const char* device : {"/dev/parport0", "/dev/parport1", "/dev/parport2"})
            if (std::filesystem::exists(device)) GTEST_SKIP() << device << " exists on this machine";
    }
};

TEST_F(RealPortLibrary, AbsentDeviceIsRefusedWithItsReasonAndReadsGiveZero) {
    struct Case {
        uint16_t base;
        const char* device;
    };
    // Each base is paired with the device name the refusal text is expected to carry.
    for (const Case& c : {Case{888, "/dev/parport0"}, Case{632, "/dev/parport1"}, Case{956, "/dev/parport2"}}) {
        SCOPED_TRACE(c.base);
        // A fresh library per case, so each case starts with no refusal from the one before.
        PortLibrary library;
        ASSERT_TRUE(library.Complete()) << library.error;
        EXPECT_STREQ(library.lastRefusal(), "") << "refused before any port access";
        // The first write to a base is what makes the library try the device and record why it
        // failed.
        library.out32(c.base, 0);
        const std::string refusal = library.lastRefusal();
        // For example, base 632 must give "port 632 (/dev/parport1) refused", with the port in
        // decimal.
        EXPECT_NE(refusal.find("port " + std::to_string(c.base) + " (" + c.device + ") refused"),
                  std::string::npos)
            << refusal;
        EXPECT_NE(refusal.find("cannot open the device"), std::string::npos) << refusal;
        // After a refusal, reads at the base and one above it both return 0.
        EXPECT_EQ(library.inp32(static_cast<uint16_t>(c.base + 1)), 0);
        EXPECT_EQ(library.inp32(c.base), 0);
    }
}

TEST_F(RealPortLibrary, PortOutsideTheThreeBasesIsIgnoredWithoutARefusal) {
    PortLibrary library;
    ASSERT_TRUE(library.Complete()) << library.error;
    // Each port lies just outside a base: one below 632 and 888, two above 888 and 956, plus both
    // ends of the 16-bit range.
    for (uint16_t port : {0, 631, 887, 890, 958, 0xFFFF}) {
        library.out32(port, 1);
        EXPECT_EQ(library.inp32(port), 0) << port;
    }
    EXPECT_STREQ(library.lastRefusal(), "");
}

// The end's write may run in a signal handler: it opens nothing and reports nothing, so a port
// never claimed stays untried, and the normal write afterwards still tries it.
TEST_F(RealPortLibrary, TheEndsWriteClaimsNothing) {
    PortLibrary library;
    ASSERT_TRUE(library.Complete()) << library.error;
    for (uint16_t port : {888, 632, 956, 889}) library.out32AtOnce(port, 0);
    EXPECT_STREQ(library.lastRefusal(), "") << "the end's write tried to claim a port";
    // The normal write to a base that the end's write already touched must still produce a
    // refusal.
    library.out32(888, 0);
    EXPECT_STRNE(library.lastRefusal(), "");
}

TEST_F(RealPortLibrary, ReloadForgetsTheOldRefusalAndTriesThePortAgain) {
    {
        // The inner scope destroys `first`, freeing the library, before `second` loads it.
        PortLibrary first;
        ASSERT_TRUE(first.Complete()) << first.error;
        first.out32(888, 0);
        ASSERT_STRNE(first.lastRefusal(), "");
    }
    PortLibrary second;
    ASSERT_TRUE(second.Complete()) << second.error;
    EXPECT_STREQ(second.lastRefusal(), "") << "the library was not unloaded";
    second.out32(888, 0);
    EXPECT_STRNE(second.lastRefusal(), "");
}

}  // namespace
