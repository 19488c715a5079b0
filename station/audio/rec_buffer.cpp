/*
 * Gathers a record stream in a fixed-size memory stream, with a mutex around each call. The first
 * Write while Writing is 0 rewinds the stream and zeroes Count. One-byte writes are commands: they
 * are counted, and refused near the end.
 */
#include "station/audio/rec_buffer.h"

RecBuffer::RecBuffer(int capacity)
    : Capacity(capacity), Count(0), Size(0), Writing(0), Locked(0), Memory(nullptr) {
    Stream.SetSize(capacity);
    Stream.SetPosition(0);
    Memory = Stream.Memory();
    Size = Stream.Size();
}

RecBuffer::~RecBuffer() {
    Stream.Clear();
    Memory = nullptr;
}

void RecBuffer::Write(const uint8_t* data, int length) {
    std::lock_guard guard(streamMutex_);
    if (Locked) return;
    if (data == nullptr && length > 0) return;
    if (!Writing) {
        Writing = 1;
        Count = 0;
        Stream.SetPosition(0);
        commandRefused_ = false;
    }
    const int position = Stream.Position();
    if (length == 1) {
        // A command within CommandReserve bytes of the end is refused, and so is each payload
        // after it until a later command is accepted.
        commandRefused_ = position >= Size - CommandReserve;
        if (commandRefused_) return;
        Stream.Write(data, 1);
        ++Count;
        return;
    }
    if (position >= Size - PayloadReserve || commandRefused_) return;
    // A payload that would run past the end is refused whole rather than cut, so the stream
    // never holds a partial record.
    if (length < 0 || length > Size - position) return;
    Stream.Write(data, length);
}

int RecBuffer::Read(uint8_t* data, int n) {
    std::lock_guard guard(streamMutex_);
    if (data == nullptr || n < 0) return 0;
    // A read needs more than n bytes left before Size: with Size 100, position 90 and n 10 it
    // returns 0.
    if (Stream.Position() >= Size - n) return 0;
    return Stream.Read(data, n);
}

void RecBuffer::Rewind() {
    std::lock_guard guard(streamMutex_);
    Stream.SetPosition(0);
}
