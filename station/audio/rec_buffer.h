// The last received transmission as a command stream, kept for the "Repeat last" replay.
// The receiving side writes command bytes and payloads; the replay reads them back from the
// start. Writing and reading share one stream position.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "station/audio/memory_stream.h"

class RecBuffer {
public:
    // A command byte is refused once fewer than this many bytes lie past the position, a
    // payload one byte later, so the payload of an accepted command byte always fits.
    static constexpr int CommandReserve = 651;
    static constexpr int PayloadReserve = 650;

    explicit RecBuffer(int capacity);
    ~RecBuffer();
    RecBuffer(const RecBuffer&) = delete;
    RecBuffer& operator=(const RecBuffer&) = delete;

    // Length 1 is a command byte, any other length a payload. Ignored while Locked; the first
    // write after Writing was cleared starts the stream again at 0. A full stream refuses
    // silently.
    void Write(const uint8_t* data, int length);
    // Reads n bytes at the position when more than n bytes remain before the end of the
    // stream; returns the count read, 0 when refused.
    int Read(uint8_t* data, int n);
    void Rewind();

    int Capacity;                   // as passed to the constructor
    std::atomic<int> Count;         // command bytes written since the writing restarted
    int Size;                       // the stream's size; every limit is taken from it
    std::atomic<uint8_t> Writing;   // a reception is being stored; cleared by whoever ends it
    std::atomic<uint8_t> Locked;    // set by the replay: every write is ignored meanwhile
    uint8_t* Memory;                // the stream's memory; null once destroyed
    MemoryStream Stream;            // the storage; its position serves writing and reading

private:
    // Writes come from the decoder and from the silence fill under different locks, and the
    // end of a reception rewinds from yet another thread: each operation runs whole.
    std::mutex streamMutex_;
    // The payload of a refused command byte is refused as well, even at the one position
    // (Size - 651) where a payload alone would still fit: a payload without its command byte
    // would be read back as commands.
    bool commandRefused_ = false;
};
