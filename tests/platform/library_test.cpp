// Loading the parallel-port library by its absolute path only, and finding its entry points.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/library.h"
#include "tests/common/temp_folder.h"

namespace {

using Out32Func = void (*)(uint16_t port, uint16_t value);

TEST(Library, FakeLibraryLoadsByAbsolutePathAndItsOut32IsCalled) {
    TempFolder folder(true);  // the fake library records its calls in the current folder
    std::string error;
    // The error text is filled only on failure and is streamed into the assertion below, so a
    // failed load reports the loader's reason.
    platform::LibraryHandle library = platform::LoadLibraryAt(FAKE_ICENTR_PATH, &error);
    ASSERT_NE(library, nullptr) << error;
    auto out32 = reinterpret_cast<Out32Func>(platform::FindEntryPoint(library, "Out32"));
    ASSERT_NE(out32, nullptr);
    EXPECT_NE(platform::FindEntryPoint(library, "Inp32"), nullptr);
    // An unknown name gives a null pointer, not a failure of the handle, so each lookup has to be
    // checked on its own.
    EXPECT_EQ(platform::FindEntryPoint(library, "NoSuchEntry"), nullptr);
    out32(888, 0);
    // The fake library writes one line per call, so this exact text shows that the entry point
    // found is its Out32 and that both arguments arrive in order.
    EXPECT_EQ(folder.Read("icentr_calls.log"), "Out32 888 0\n");
    platform::FreeLibraryHandle(library);
}

// The unload must really unmap the library: its unload code runs and a new load starts afresh,
// which is what lets the parallel-port library give its port back.
TEST(Library, UnloadRunsTheLibrarysReleaseAndAReloadClaimsAgain) {
    TempFolder folder(true);
    // Two load and unload rounds: each round must add one Claim at load and one Release at unload,
    // so a second Claim appears only if the first unload really ended the mapping.
    for (int round = 0; round < 2; ++round) {
        platform::LibraryHandle library = platform::LoadLibraryAt(FAKE_ICENTR_PATH);
        ASSERT_NE(library, nullptr);
        auto out32 = reinterpret_cast<Out32Func>(platform::FindEntryPoint(library, "Out32"));
        ASSERT_NE(out32, nullptr);
        out32(888, 0);
        out32(888, 1);
        platform::FreeLibraryHandle(library);
    }
    EXPECT_EQ(folder.Read("icentr_claims.log"), "Claim\nRelease\nClaim\nRelease\n");
}

TEST(Library, RelativePathsAreRefusedEvenWhenTheFileIsThere) {
    TempFolder folder(true);
    std::filesystem::create_directory(folder.Path() / "sub");
    std::filesystem::copy_file(FAKE_ICENTR_PATH, folder.Path() / "icentr.dll");
    std::filesystem::copy_file(FAKE_ICENTR_PATH, folder.Path() / "sub" / "icentr.dll");
    // Every relative form, with a forward or a backward slash, and the empty path must fail with
    // an error text, even though copies exist at the paths they would name in this folder.
    for (const char* path : {"icentr.dll", "./icentr.dll", "sub/icentr.dll", "sub\\icentr.dll", ""}) {
        std::string error;
        EXPECT_EQ(platform::LoadLibraryAt(path, &error), nullptr) << "loaded '" << path << "'";
        EXPECT_FALSE(error.empty()) << path;
    }
}

TEST(Library, MissingOrBrokenFileFailsWithTheLoadersReason) {
    TempFolder folder;
    folder.Write("broken.dll", "not a shared library");
    // A file that is absent and a file that is not a library must both fail with a reason.
    for (const std::string& path : {folder.File("absent.dll"), folder.File("broken.dll")}) {
        std::string error;
        EXPECT_EQ(platform::LoadLibraryAt(path, &error), nullptr) << path;
        EXPECT_FALSE(error.empty()) << path;
    }
    // The error argument is optional, and leaving it out changes only the report, not the null
    // result.
    EXPECT_EQ(platform::LoadLibraryAt(folder.File("absent.dll")), nullptr) << "without an error text";
}

TEST(Library, EmptyHandleHasNoEntriesAndFreesSafely) {
    // A null handle is accepted by both lookup and free, with no entry found and nothing done.
    EXPECT_EQ(platform::FindEntryPoint(nullptr, "Out32"), nullptr);
    platform::FreeLibraryHandle(nullptr);
}

}  // namespace
