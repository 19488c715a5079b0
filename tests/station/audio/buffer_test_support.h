// Pieces shared by the tests of the two command-stream buffers, which keep the same read limits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace buffertest {

// The capacity the tests give a buffer.
constexpr int S = 1000;

// count bytes in which neighbours differ, so that a shifted or short copy is seen.
inline std::vector<uint8_t> Pattern(size_t count, uint8_t seed) {
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i) bytes[i] = uint8_t(seed + i * 13);
    return bytes;
}

// Reads of n bytes at offset from a full stream of S bytes, and how many each gives.
struct ReadLimitCase {
    const char* name;
    int offset;
    int n;
    int expected;
};
inline constexpr ReadLimitCase ReadLimitCases[] = {
    {"65 bytes at S-66 are read", S - 66, 65, 65},
    {"65 bytes at S-65 are refused", S - 65, 65, 0},
    {"one byte at S-1 is refused", S - 1, 1, 0},
    {"one byte at S-2 is read", S - 2, 1, 1},
    {"negative count is refused", 10, -1, 0},
};

}  // namespace buffertest
