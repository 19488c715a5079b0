/*
 * Tests RecBuffer, whose Write stores raw bytes at the stream position and counts each one-byte
 * write as a command in Count. The first write while Writing is 0 starts a reception at position 0
 * and sets Writing. The cases cover construction, the reserve near the end for commands and for
 * payloads, and a refused command that also drops the payload after it. They also cover reading
 * after Rewind, the Locked flag, and a buffer smaller than the reserve.
 */
#include "station/audio/rec_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/station/audio/buffer_test_support.h"

namespace {

using buffertest::Pattern;
using buffertest::S;

// Starts a reception and moves the position to `position` with one payload.
void StartWritingAt(RecBuffer& buffer, int position) {
    // On a fresh buffer Writing is 0, so this payload starts a reception at position 0 and leaves
    // Count at 0; only later one-byte writes are counted.
    const auto fill = Pattern(size_t(position), 0x40);
    buffer.Write(fill.data(), position);
    ASSERT_EQ(buffer.Stream.Position(), position);
}

TEST(RecBuffer, ConstructionSizesTheStreamToTheCapacity) {
    RecBuffer buffer(S);
    EXPECT_EQ(buffer.Capacity, S);
    EXPECT_EQ(buffer.Size, S);
    EXPECT_EQ(buffer.Stream.Size(), S);
    EXPECT_EQ(buffer.Stream.Position(), 0);
    EXPECT_NE(buffer.Memory, nullptr);
    EXPECT_EQ(buffer.Memory, buffer.Stream.Memory());
    EXPECT_EQ(buffer.Count, 0);
    EXPECT_EQ(buffer.Writing, 0);
    EXPECT_EQ(buffer.Locked, 0);
}

TEST(RecBuffer, WriteLimitsNearTheEnd) {
    // The rows show two separate limits. A one-byte command is kept at S-652 but refused at S-651.
    // A 65-byte payload is kept at S-651 but refused at S-650. Away from those limits a payload is
    // kept only if it fits: 300+700 reaches the end, while 701 bytes are refused whole.
    const struct {
        const char* name;
        int position;
        int length;
        bool written;
    } rows[] = {
        {"command byte at S-652 is written", S - 652, 1, true},
        {"command byte at S-651 is refused", S - 651, 1, false},
        {"65-byte payload at S-651 is written", S - 651, 65, true},
        {"65-byte payload at S-650 is refused", S - 650, 65, false},
        {"payload ending exactly at the end is written", 300, 700, true},
        {"payload that would run past the end is refused whole", 300, 701, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        RecBuffer buffer(S);
        StartWritingAt(buffer, row.position);
        const int countBefore = buffer.Count;
        const auto data = Pattern(size_t(row.length), 0x90);

        buffer.Write(data.data(), row.length);

        EXPECT_EQ(buffer.Stream.Position(), row.position + (row.written ? row.length : 0));
        // Count grows only when a stored write is exactly one byte long.
        EXPECT_EQ(buffer.Count, countBefore + (row.written && row.length == 1 ? 1 : 0));
        if (row.written) {
            EXPECT_EQ(std::memcmp(buffer.Memory + row.position, data.data(), data.size()), 0);
        } else {
            EXPECT_NE(buffer.Memory[row.position], data[0]);
        }
    }
}

TEST(RecBuffer, StreamStaysWholeWhenItFillsUp) {
    // The middle row shows that a refusal carries over. At S-651 a 65-byte payload alone would be
    // stored, but once its command is refused the payload is dropped too, and Count stays 0. In
    // the first row the kept command gives Count 1, and the record ends at S-652+66.
    const struct {
        const char* name;
        int position;
        int expectedEnd;   // position after the record
        int expectedCount;
    } rows[] = {
        {"record at S-652 is stored whole", S - 652, S - 652 + 66, 1},
        {"record at S-651: command refused, its payload too", S - 651, S - 651, 0},
        {"record at S-600: both refused", S - 600, S - 600, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        RecBuffer buffer(S);
        StartWritingAt(buffer, row.position);
        const uint8_t sound = 1;
        const auto block = Pattern(65, 0x31);
        buffer.Write(&sound, 1);
        buffer.Write(block.data(), 65);
        EXPECT_EQ(buffer.Stream.Position(), row.expectedEnd);
        EXPECT_EQ(buffer.Count, row.expectedCount);
    }
}

TEST(RecBuffer, ReadLimitsNearTheEnd) {
    for (const auto& row : buffertest::ReadLimitCases) {
        SCOPED_TRACE(row.name);
        RecBuffer buffer(S);
        const auto content = Pattern(S, 7);
        // S bytes written from position 0 fill the stream; Rewind followed by SetPosition puts the
        // read where each row begins.
        buffer.Write(content.data(), S);
        buffer.Rewind();
        buffer.Stream.SetPosition(row.offset);

        std::vector<uint8_t> out(size_t(row.n > 0 ? row.n : 1), 0);
        EXPECT_EQ(buffer.Read(out.data(), row.n), row.expected);
        // The position moves only by the bytes actually returned, so a refused read leaves it
        // where it was.
        EXPECT_EQ(buffer.Stream.Position(), row.offset + row.expected);
        if (row.expected > 0) {
            EXPECT_EQ(std::memcmp(out.data(), content.data() + row.offset, size_t(row.expected)), 0);
        }
    }
}

TEST(RecBuffer, ReadsBackAStoredReceptionAfterRewind) {
    RecBuffer buffer(S);
    const uint8_t sound = 1, silence = 2, finish = 255;
    const auto block = Pattern(65, 3);
    buffer.Write(&sound, 1);
    buffer.Write(block.data(), 65);
    buffer.Write(&silence, 1);
    buffer.Write(&finish, 1);
    // Writing is cleared before Rewind as at the end of a reception; Count is 3 for the three
    // one-byte writes.
    buffer.Writing = 0;
    buffer.Rewind();
    EXPECT_EQ(buffer.Count, 3);

    std::vector<uint8_t> got(68);
    EXPECT_EQ(buffer.Read(got.data(), 1), 1);
    EXPECT_EQ(buffer.Read(got.data() + 1, 65), 65);
    EXPECT_EQ(buffer.Read(got.data() + 66, 1), 1);
    EXPECT_EQ(buffer.Read(got.data() + 67, 1), 1);
    std::vector<uint8_t> expected{1};
    expected.insert(expected.end(), block.begin(), block.end());
    expected.push_back(2);
    expected.push_back(255);
    EXPECT_EQ(got, expected);
}

TEST(RecBuffer, LockedBufferIgnoresEveryWrite) {
    const struct {
        const char* name;
        bool writingBefore;
        int length;
    } rows[] = {
        {"command while idle does not start a reception", false, 1},
        {"payload while idle does not start a reception", false, 65},
        {"command during a reception is not stored", true, 1},
        {"payload during a reception is not stored", true, 65},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        RecBuffer buffer(S);
        const uint8_t command = 1;
        if (row.writingBefore) {
            buffer.Write(&command, 1);
        }
        const int countBefore = buffer.Count;
        const int positionBefore = buffer.Stream.Position();
        // Locked is set after the setup write, so Writing and Count reflect that write alone;
        // every later write is ignored, and an idle buffer stays idle.
        buffer.Locked = 1;

        const auto data = Pattern(size_t(row.length), 0x21);
        buffer.Write(data.data(), row.length);

        EXPECT_EQ(buffer.Writing, row.writingBefore ? 1 : 0);
        EXPECT_EQ(buffer.Count, countBefore);
        EXPECT_EQ(buffer.Stream.Position(), positionBefore);
    }
}

TEST(RecBuffer, FirstWriteAfterAReceptionEndedRestartsAtZero) {
    RecBuffer buffer(S);
    const uint8_t sound = 1;
    const auto first = Pattern(65, 0x10);
    buffer.Write(&sound, 1);
    buffer.Write(first.data(), 65);
    buffer.Write(&sound, 1);
    ASSERT_EQ(buffer.Count, 2);
    ASSERT_EQ(buffer.Stream.Position(), 67);

    // With Writing 0 the next write restarts at position 0 with Count 0 and overwrites the earlier
    // command; a 65-byte payload adds no count.
    buffer.Writing = 0;  // the reception ended elsewhere, without a rewind
    const auto second = Pattern(65, 0x77);
    buffer.Write(second.data(), 65);

    EXPECT_EQ(buffer.Writing, 1);
    EXPECT_EQ(buffer.Count, 0);
    EXPECT_EQ(buffer.Stream.Position(), 65);
    EXPECT_EQ(std::memcmp(buffer.Memory, second.data(), 65), 0);
}

TEST(RecBuffer, BufferSmallerThanTheReserveRefusesEverything) {
    // With 600 bytes, less than the reserve, every write is refused, yet the first write still
    // sets Writing to 1.
    RecBuffer buffer(600);
    const uint8_t command = 1;
    const auto block = Pattern(65, 0);
    buffer.Write(&command, 1);
    buffer.Write(block.data(), 65);
    EXPECT_EQ(buffer.Writing, 1);
    EXPECT_EQ(buffer.Count, 0);
    EXPECT_EQ(buffer.Stream.Position(), 0);
}

}  // namespace
