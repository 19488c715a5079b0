/*
 * The bytes live in a vector whose size is set only by SetSize and Clear. Write and Read both go
 * through Room, which limits each copy to the bytes between the position and the end.
 */
#include "station/audio/memory_stream.h"

#include <algorithm>
#include <cstring>

void MemoryStream::SetSize(int size) {
    bytes_.assign(size_t(std::max(size, 0)), 0);
    position_ = std::min(position_, Size());
}

void MemoryStream::Clear() {
    // Swapping with an empty vector gives the memory back, where clear() would keep its capacity.
    std::vector<uint8_t>().swap(bytes_);
    position_ = 0;
}

void MemoryStream::SetPosition(int position) { position_ = std::clamp(position, 0, Size()); }

int MemoryStream::Room(int count) const {
    if (count <= 0) return 0;
    return std::min(count, Size() - position_);
}

int MemoryStream::Write(const uint8_t* data, int count) {
    const int n = data == nullptr ? 0 : Room(count);
    if (n > 0) std::memcpy(bytes_.data() + position_, data, size_t(n));
    position_ += n;
    return n;
}

int MemoryStream::Read(uint8_t* data, int count) {
    const int n = data == nullptr ? 0 : Room(count);
    if (n > 0) std::memcpy(data, bytes_.data() + position_, size_t(n));
    position_ += n;
    return n;
}
