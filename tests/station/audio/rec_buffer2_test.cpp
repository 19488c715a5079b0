/*
 * Tests RecBuffer2, a fixed-size store in which Append writes a command byte and its data at the
 * write offset, and Read returns bytes from a read offset of its own. The cases check the sizes
 * after construction and the reserve near the end that drops whole records. They also check that
 * each reset moves only its own offset and that every call waits on the buffer's Lock. The last
 * case has a reader that polls WriteCount follow a concurrent writer record by record.
 */
#include "station/audio/rec_buffer2.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include "tests/station/audio/buffer_test_support.h"

namespace {

using namespace std::chrono_literals;

// Command bytes passed to Append by address; Append stores the byte itself ahead of the record's
// data.
const uint8_t Sound = 1, Silence = 2;

using buffertest::Pattern;
using buffertest::S;

// One record that moves the write offset from 0 to `offset`.
void AppendUpTo(RecBuffer2& buffer, int offset) {
    // The command byte takes one byte, so offset-1 data bytes bring WritePos to offset: offset 300
    // takes 299 data bytes, and WriteCount is then 1.
    const auto fill = Pattern(size_t(offset - 1), 0x40);
    buffer.Append(&Sound, fill.data(), offset - 1);
    ASSERT_EQ(buffer.WritePos(), offset);
}

TEST(RecBuffer2, ConstructionSizesTheStreamToTheCapacity) {
    RecBuffer2 buffer(S);
    EXPECT_EQ(buffer.Capacity, S);
    EXPECT_EQ(buffer.Size, S);
    EXPECT_EQ(buffer.Stream.Size(), S);
    EXPECT_EQ(buffer.WritePos(), 0);
    EXPECT_EQ(buffer.WriteCount(), 0);
    EXPECT_EQ(buffer.Live, 0);
}

TEST(RecBuffer2, AppendLimitsNearTheEnd) {
    // The rows pin the reserve. A record starting at S-652 is kept even though it ends past S-651.
    // Any record starting at S-651 or later is dropped, even a bare command. Away from that limit
    // a record is kept only if all 1+length bytes fit, so 300+1+699 ends exactly at the end.
    const struct {
        const char* name;
        int offset;
        int length;
        bool written;
    } rows[] = {
        {"record at S-652 is written, ending past S-651", S - 652, 65, true},
        {"record at S-651 is dropped", S - 651, 65, false},
        {"record at S-650 is dropped", S - 650, 65, false},
        {"bare command at S-651 is dropped", S - 651, 0, false},
        {"record ending exactly at the end is written", 300, 699, true},
        {"record that would run past the end is dropped whole", 300, 700, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        RecBuffer2 buffer(S);
        AppendUpTo(buffer, row.offset);
        const auto data = Pattern(size_t(row.length), 0x90);

        buffer.Append(&Silence, data.data(), row.length);

        // A dropped record leaves WritePos at offset and WriteCount at the 1 left by AppendUpTo.
        EXPECT_EQ(buffer.WritePos(), row.offset + (row.written ? 1 + row.length : 0));
        EXPECT_EQ(buffer.WriteCount(), row.written ? 2 : 1);
        if (row.written) {
            EXPECT_EQ(buffer.Stream.Memory()[row.offset], Silence);
            EXPECT_EQ(std::memcmp(buffer.Stream.Memory() + row.offset + 1, data.data(), data.size()), 0);
        }
    }
}

TEST(RecBuffer2, RecordWithoutDataIsTheCommandByteAlone) {
    RecBuffer2 buffer(S);
    // A null pointer with length 0 stores the command byte alone, so the second record starts at 1
    // and WritePos ends at 1+66 = 67.
    buffer.Append(&Silence, nullptr, 0);
    buffer.Append(&Sound, Pattern(65, 0).data(), 65);
    EXPECT_EQ(buffer.WriteCount(), 2);
    EXPECT_EQ(buffer.WritePos(), 1 + 66);
    uint8_t first = 0;
    // Read works in bytes, not records: after the first command byte the next byte is already the
    // second record's command, because the first record has no data.
    EXPECT_EQ(buffer.Read(&first, 1), 1);
    EXPECT_EQ(first, Silence);
    uint8_t second = 0;
    EXPECT_EQ(buffer.Read(&second, 1), 1);
    EXPECT_EQ(second, Sound);
}

TEST(RecBuffer2, ReadLimitsNearTheEnd) {
    for (const auto& row : buffertest::ReadLimitCases) {
        SCOPED_TRACE(row.name);
        RecBuffer2 buffer(S);
        const auto data = Pattern(S - 1, 7);
        // One command byte plus S-1 data bytes fill the stream exactly, so every row's read offset
        // lies inside written bytes.
        buffer.Append(&Sound, data.data(), S - 1);  // fills the whole stream
        std::vector<uint8_t> skip(size_t(row.offset));
        ASSERT_EQ(buffer.Read(skip.data(), row.offset), row.offset);

        // At least one byte is allocated so that out.data() is usable when a row asks for zero
        // bytes or fewer.
        std::vector<uint8_t> out(size_t(row.n > 0 ? row.n : 1), 0);
        EXPECT_EQ(buffer.Read(out.data(), row.n), row.expected);
        if (row.expected > 0) {
            EXPECT_EQ(std::memcmp(out.data(), buffer.Stream.Memory() + row.offset, size_t(row.n)), 0);
        }
        // A refused read leaves the read offset where it was.
        uint8_t next = 0;
        const int after = row.offset + row.expected;
        // The follow-up read shows where the read offset stands: it must return the byte right
        // after whatever the checked read consumed.
        if (after < S - 1) {
            EXPECT_EQ(buffer.Read(&next, 1), 1);
            EXPECT_EQ(next, buffer.Stream.Memory()[after]);
        }
    }
}

TEST(RecBuffer2, ResetWriterEmptiesTheBufferButKeepsTheOldBytes) {
    RecBuffer2 buffer(S);
    const auto a = Pattern(65, 0x11);
    buffer.Append(&Sound, a.data(), 65);
    buffer.Append(&Silence, nullptr, 0);
    buffer.Append(&Sound, a.data(), 65);
    ASSERT_EQ(buffer.WriteCount(), 3);

    // ResetWriter zeroes the write offset and the record count without clearing memory, so offset
    // 66 still holds the second record's Silence byte.
    buffer.ResetWriter();
    EXPECT_EQ(buffer.WriteCount(), 0);
    EXPECT_EQ(buffer.WritePos(), 0);
    EXPECT_EQ(buffer.Stream.Memory()[66], Silence);  // still in the stream

    buffer.Append(&Silence, nullptr, 0);
    EXPECT_EQ(buffer.WriteCount(), 1);
    EXPECT_EQ(buffer.WritePos(), 1);
    EXPECT_EQ(buffer.Stream.Memory()[0], Silence);
    // The new bare command overwrites only byte 0, so byte 1 is still data of the old first
    // record.
    EXPECT_EQ(buffer.Stream.Memory()[1], a[0]);  // the old record's bytes behind it
}

TEST(RecBuffer2, ResetsMoveOnlyTheirOwnSide) {
    RecBuffer2 buffer(S);
    const auto block = Pattern(65, 0x22);
    buffer.Append(&Sound, block.data(), 65);
    buffer.Append(&Silence, nullptr, 0);
    std::vector<uint8_t> record(66);
    ASSERT_EQ(buffer.Read(record.data(), 66), 66);

    // ResetReader returns only the read offset to 0; the writer's offset stays at 67 and its count
    // at 2.
    buffer.ResetReader();
    EXPECT_EQ(buffer.WritePos(), 67);
    EXPECT_EQ(buffer.WriteCount(), 2);
    buffer.Append(&Silence, nullptr, 0);  // the writer keeps appending
    uint8_t command = 0;
    ASSERT_EQ(buffer.Read(&command, 1), 1);
    EXPECT_EQ(command, Sound);  // the first stored record again
    ASSERT_EQ(buffer.Read(record.data(), 65), 65);
    EXPECT_EQ(std::memcmp(record.data(), block.data(), 65), 0);

    // After ResetWriter the reader stays at offset 66 and finds the Silence byte still stored
    // there.
    buffer.ResetWriter();
    ASSERT_EQ(buffer.Read(&command, 1), 1);  // the reader goes on where it was
    EXPECT_EQ(command, Silence);
}

TEST(RecBuffer2, EveryOperationWaitsForTheLock) {
    const struct {
        const char* name;
        std::function<void(RecBuffer2&)> operation;
    } rows[] = {
        {"Append", [](RecBuffer2& b) { b.Append(&Silence, nullptr, 0); }},
        {"Read", [](RecBuffer2& b) { uint8_t x; b.Read(&x, 1); }},
        {"WritePos", [](RecBuffer2& b) { b.WritePos(); }},
        {"WriteCount", [](RecBuffer2& b) { b.WriteCount(); }},
        {"ResetWriter", [](RecBuffer2& b) { b.ResetWriter(); }},
        {"ResetReader", [](RecBuffer2& b) { b.ResetReader(); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        RecBuffer2 buffer(S);
        // While the test thread holds Lock, each call must still be pending after 50 ms and must
        // finish within 5 s once the lock is left.
        buffer.Lock.Enter();
        auto done = std::async(std::launch::async, [&] { row.operation(buffer); });
        EXPECT_EQ(done.wait_for(50ms), std::future_status::timeout);
        buffer.Lock.Leave();
        EXPECT_EQ(done.wait_for(5s), std::future_status::ready);
    }
}

TEST(RecBuffer2, ReaderFollowsAWriterRecordByRecord) {
    // The capture thread appends while a receive thread reads the records already stored.
    constexpr int Records = 400;
    // 100000 bytes hold all 400 records of 66 bytes (26400), so no record reaches the reserve near
    // the end.
    RecBuffer2 buffer(100000);
    auto writer = std::async(std::launch::async, [&] {
        for (int i = 0; i < Records; ++i) {
            const auto block = Pattern(65, uint8_t(i));
            buffer.Append(&Sound, block.data(), 65);
            if (i % 16 == 0) std::this_thread::yield();
        }
    });
    auto reader = std::async(std::launch::async, [&] {
        int mismatches = 0;
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        for (int i = 0; i < Records && std::chrono::steady_clock::now() < deadline;) {
            // Record i is read only once WriteCount shows that it is stored, so the reader never
            // runs ahead of the writer.
            if (buffer.WriteCount() <= i) {
                std::this_thread::yield();
                continue;
            }
            uint8_t command = 0;
            std::vector<uint8_t> block(65);
            // A short read returns -1; that value fails the final check just as a mismatch does.
            if (buffer.Read(&command, 1) != 1 || buffer.Read(block.data(), 65) != 65) return -1;
            if (command != Sound || block != Pattern(65, uint8_t(i))) ++mismatches;
            ++i;
        }
        return mismatches;
    });
    ASSERT_EQ(writer.wait_for(10s), std::future_status::ready);
    ASSERT_EQ(reader.wait_for(15s), std::future_status::ready);
    EXPECT_EQ(reader.get(), 0);
    EXPECT_EQ(buffer.WriteCount(), Records);
    // 400 records of 1+65 bytes leave the write offset at 26400.
    EXPECT_EQ(buffer.WritePos(), Records * 66);
}

}  // namespace
