// A memory stream of fixed size with one current position. It never grows on its own: a write
// or read stops at the end of the stream and reports how many bytes it moved.
#pragma once

#include <cstdint>
#include <vector>

class MemoryStream {
public:
    // Allocates exactly size bytes (negative counts as 0), zero-filled; the position stays
    // within the new size.
    void SetSize(int size);
    // Releases the memory: size and position 0.
    void Clear();

    int Size() const { return static_cast<int>(bytes_.size()); }
    int Position() const { return position_; }
    // Kept within 0..Size().
    void SetPosition(int position);

    // Null while the stream holds no memory.
    uint8_t* Memory() { return bytes_.empty() ? nullptr : bytes_.data(); }

    // Copy up to count bytes at the position, which moves past them; a negative count moves
    // nothing. Returns the count moved.
    int Write(const uint8_t* data, int count);
    int Read(uint8_t* data, int count);

private:
    int Room(int count) const;

    std::vector<uint8_t> bytes_;
    int position_ = 0;
};
