// Outgoing audio that could not be delivered live, kept as records of one command each for the
// hand-over at the next link-up. Writer and reader keep their own offsets, and every operation
// holds Lock, so the capture thread may append while a receive thread reads.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/locks.h"
#include "station/audio/memory_stream.h"

class RecBuffer2 {
public:
    // A record is appended only while more than this many bytes lie past the write offset.
    static constexpr int RecordReserve = 651;

    explicit RecBuffer2(int capacity);
    ~RecBuffer2();
    RecBuffer2(const RecBuffer2&) = delete;
    RecBuffer2& operator=(const RecBuffer2&) = delete;

    // One record: the command byte, then length bytes of data when length > 0. A record that
    // does not fit is dropped silently.
    void Append(const uint8_t* command, const uint8_t* data, int length);
    // Reads n bytes at the read offset when more than n bytes remain before the end of the
    // stream; returns the count read, 0 when refused.
    int Read(uint8_t* data, int n);
    int WritePos();     // the fill in bytes
    int WriteCount();   // records appended since the writer was restarted
    // The buffer counts as empty; the next append starts at offset 0.
    void ResetWriter();
    // The next read starts at the first record.
    void ResetReader();

    MemoryStream Stream;              // the storage; positioned from an offset by each operation
    platform::CriticalSection Lock;   // held by every operation
    int Capacity;                     // as passed to the constructor
    int RecordCount;                  // records appended since the writer was restarted
    int Size;                         // the stream's size
    std::atomic<int> WriteOffset;     // where the next record goes; the transmitting side
                                      // also reads it without the lock
    int ReadOffset;                   // where the next read starts
    uint8_t WriterStarted;            // a record was appended since the last ResetWriter
    uint8_t ReaderStarted;            // a read was made since the last ResetReader
    std::atomic<uint8_t> Live;        // stored records delivered, live sending allowed;
                                      // read and written without the lock
};
