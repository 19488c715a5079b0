// The archive reader and the extraction fed with seeded random bytes and with mutations of a valid
// archive: no fault, every entry inside the archive, nothing written outside the install folder.
// The loop runs a few seconds; RELAY_FUZZ_SECONDS=60 (under RELAY_SANITIZE=address) runs it longer.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>
#include <string>

#include "installer/archive.h"
#include "tests/common/temp_folder.h"
#include "tests/installer/installer_test_support.h"

namespace {

namespace fs = std::filesystem;

double FuzzSeconds() {
    const char* set = std::getenv("RELAY_FUZZ_SECONDS");
    return set != nullptr ? std::atof(set) : 3.0;
}

std::string Mutated(std::mt19937& random, const std::string& seed) {
    std::string bytes = seed;
    const int edits = 1 + static_cast<int>(random() % 8);
    for (int i = 0; i < edits; ++i) {
        switch (random() % 4) {
        case 0:
            if (!bytes.empty()) bytes[random() % bytes.size()] = static_cast<char>(random());
            break;
        case 1: bytes.resize(random() % (bytes.size() + 1)); break;
        case 2: bytes.insert(random() % (bytes.size() + 1), 1, static_cast<char>(random())); break;
        default: bytes += LengthBytes(static_cast<uint32_t>(random()));
        }
    }
    return bytes;
}

TEST(ArchiveFuzz, SeededRandomArchivesNeverFaultOrEscape) {
    std::mt19937 random(20240101u);
    const std::string seed = Entry("Ulmero099.exe", "program") + Entry("docs\\KQ_en.txt", "texts") +
                             Entry("../up.txt", "") + Entry("rel_top2.ico", std::string(300, 'i'));
    TempFolder root;
    const fs::path target = root.Path() / "KQDEMO";
    BoxScript boxes;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(FuzzSeconds());
    long rounds = 0;
    while (std::chrono::steady_clock::now() < end) {
        // A third of the rounds are plain noise, the rest mutations of a valid archive.
        std::string data;
        if (rounds % 3 == 0) {
            data.resize(random() % 64);
            for (char& c : data) c = static_cast<char>(random());
        } else {
            data = Mutated(random, seed);
        }
        // The reader alone, every round: entries stay inside the bytes and the position only grows.
        size_t pos = 0;
        ArchiveEntry entry;
        for (EntryRead read; (read = ReadArchiveEntry(data, pos, entry)) == EntryRead::Entry;) {
            ASSERT_LE(entry.dataOffset + entry.dataSize, data.size());
            ASSERT_EQ(pos, entry.dataOffset + entry.dataSize);
            ASSERT_GT(entry.name.size(), 0u);
            ASSERT_LT(entry.name.size(), 256u);
        }
        // The whole extraction now and then: it writes files, so it runs less often.
        if (rounds % 16 == 0) {
            root.Write("KQdemo.ar", data);
            fs::remove_all(target);
            ExtractArchive(root.File("KQdemo.ar"), target.string());
            for (const std::string& path : TreeOf(root.Path()))
                ASSERT_TRUE(path == "KQdemo.ar" || path.rfind("KQDEMO/", 0) == 0) << path;
            for (const std::string& path : TreeOf(target)) ASSERT_EQ(path.find('/'), std::string::npos) << path;
            boxes.boxes.clear();
        }
        ++rounds;
    }
    EXPECT_GT(rounds, 0);
}

}  // namespace
