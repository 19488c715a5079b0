/*
 * Checks that MemoryStream keeps its position between 0 and its size. Reads and writes move only
 * as many bytes as fit before the end, and the position advances by exactly that many.
 */
#include "station/audio/memory_stream.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Every row uses a 10-byte stream. At position 8 only 2 of the 4 bytes move, at 10 none do, and a
// negative count moves nothing. Read obeys the same limit as Write, and neither call changes the
// size.
TEST(MemoryStream, NeverMovesPastItsEnd) {
    const struct {
        const char* name;
        int position;
        int count;
        int expectedMoved;
    } rows[] = {
        {"inside the stream", 2, 4, 4},
        {"up to the end", 6, 4, 4},
        {"cut at the end", 8, 4, 2},
        {"at the end", 10, 4, 0},
        {"negative count", 2, -3, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        MemoryStream stream;
        stream.SetSize(10);
        std::vector<uint8_t> bytes(4, 0xAB);

        // The position goes back to the row's start before the read, so the read covers the bytes
        // just written.
        stream.SetPosition(row.position);
        EXPECT_EQ(stream.Write(bytes.data(), row.count), row.expectedMoved);
        EXPECT_EQ(stream.Position(), row.position + row.expectedMoved);

        stream.SetPosition(row.position);
        std::vector<uint8_t> back(4, 0);
        EXPECT_EQ(stream.Read(back.data(), row.count), row.expectedMoved);
        EXPECT_EQ(stream.Position(), row.position + row.expectedMoved);
        for (int i = 0; i < row.expectedMoved; ++i) EXPECT_EQ(back[i], 0xAB);
        EXPECT_EQ(stream.Size(), 10);
    }
}

// Out-of-range positions are clamped: 11 becomes 10 and -1 becomes 0. Shrinking the size to 5
// pulls a position of 8 back to 5. Clear leaves no memory at all.
TEST(MemoryStream, PositionStaysWithinTheSize) {
    MemoryStream stream;
    stream.SetSize(10);
    stream.SetPosition(11);
    EXPECT_EQ(stream.Position(), 10);
    stream.SetPosition(-1);
    EXPECT_EQ(stream.Position(), 0);
    stream.SetPosition(8);
    stream.SetSize(5);
    EXPECT_EQ(stream.Position(), 5);
    stream.Clear();
    EXPECT_EQ(stream.Size(), 0);
    EXPECT_EQ(stream.Position(), 0);
    EXPECT_EQ(stream.Memory(), nullptr);
}

}  // namespace
