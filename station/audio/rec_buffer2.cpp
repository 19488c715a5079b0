/*
 * Stores records of a command byte plus optional data in one MemoryStream, with separate write and
 * read offsets. Every operation takes Lock, moves the stream to its own offset, works, and stores
 * the new position back, so an Append and a Read never disturb each other's place. The first
 * Append after ResetWriter restarts at offset 0 with a zero count, and the first Read after
 * ResetReader starts at 0.
 */
#include "station/audio/rec_buffer2.h"

RecBuffer2::RecBuffer2(int capacity)
    : Capacity(capacity),
      RecordCount(0),
      Size(0),
      WriteOffset(0),
      ReadOffset(0),
      WriterStarted(0),
      ReaderStarted(0),
      Live(0) {
    Stream.SetSize(capacity);
    Stream.SetPosition(0);
    // Every later limit comes from this size, not from Capacity.
    Size = Stream.Size();
}

RecBuffer2::~RecBuffer2() { Stream.Clear(); }

void RecBuffer2::Append(const uint8_t* command, const uint8_t* data, int length) {
    platform::CriticalSectionGuard guard(Lock);
    // A refused call changes nothing, not even WriterStarted.
    if (command == nullptr || (data == nullptr && length > 0)) return;
    if (!WriterStarted) {
        WriterStarted = 1;
        RecordCount = 0;
        WriteOffset = 0;
    }
    Stream.SetPosition(WriteOffset);
    const int position = Stream.Position();
    const int dataLength = length > 0 ? length : 0;
    // With Size 10000, a record may start only below offset 9349.
    if (position >= Size - RecordReserve) return;
    // A record that would run past the end is dropped whole rather than cut.
    if (dataLength > Size - position - 1) return;
    Stream.Write(command, 1);
    if (dataLength > 0) Stream.Write(data, dataLength);
    ++RecordCount;
    WriteOffset = Stream.Position();
}

int RecBuffer2::Read(uint8_t* data, int n) {
    platform::CriticalSectionGuard guard(Lock);
    if (!ReaderStarted) {
        ReaderStarted = 1;
        ReadOffset = 0;
    }
    if (data == nullptr || n < 0) return 0;
    Stream.SetPosition(ReadOffset);
    // With Size 10000 and position 9990, n = 8 is read but n = 10 is refused.
    if (Stream.Position() >= Size - n) return 0;
    const int count = Stream.Read(data, n);
    // The offset is saved because an Append may move the shared stream before the next Read.
    ReadOffset = Stream.Position();
    return count;
}

int RecBuffer2::WritePos() {
    platform::CriticalSectionGuard guard(Lock);
    return WriteOffset;
}

int RecBuffer2::WriteCount() {
    platform::CriticalSectionGuard guard(Lock);
    return RecordCount;
}

void RecBuffer2::ResetWriter() {
    platform::CriticalSectionGuard guard(Lock);
    WriterStarted = 0;
    RecordCount = 0;
    WriteOffset = 0;
}

void RecBuffer2::ResetReader() {
    platform::CriticalSectionGuard guard(Lock);
    ReaderStarted = 0;
    ReadOffset = 0;
}
