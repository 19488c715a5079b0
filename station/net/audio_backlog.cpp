/*
 * Keeps command-stream records in a fixed byte ring, each stored as a length byte, the code and
 * its block. Push checks that the record fits before Put writes it, split at the ring's end when
 * needed; Take reads the length byte first, then that many bytes through Get.
 */
#include "station/net/audio_backlog.h"

#include <algorithm>
#include <cstring>

AudioBacklog::AudioBacklog(int capacityBytes) : ring_(size_t(std::max(capacityBytes, 0))) {}

bool AudioBacklog::Push(uint8_t code, const uint8_t* block, int size) {
    // The length byte counts the code and the block.
    if (size < 0 || size > 254 || used_ + 2 + size > int(ring_.size())) return false;
    const uint8_t length = uint8_t(1 + size);
    Put(&length, 1);
    Put(&code, 1);
    if (size > 0) Put(block, size);
    ++records_;
    return true;
}

int AudioBacklog::Take(uint8_t* record) {
    if (records_ == 0) return 0;
    uint8_t length = 0;
    Get(&length, 1);
    Get(record, length);
    --records_;
    return length;
}

void AudioBacklog::Put(const uint8_t* data, int size) {
    const int capacity = int(ring_.size());
    const int at = (head_ + used_) % capacity;
    const int first = std::min(size, capacity - at);
    std::memcpy(ring_.data() + at, data, size_t(first));
    // When the record does not wrap, this copies zero bytes.
    std::memcpy(ring_.data(), data + first, size_t(size - first));
    used_ += size;
}

void AudioBacklog::Get(uint8_t* data, int size) {
    const int capacity = int(ring_.size());
    const int first = std::min(size, capacity - head_);
    std::memcpy(data, ring_.data() + head_, size_t(first));
    std::memcpy(data + first, ring_.data(), size_t(size - first));
    // The head wraps the same way Put does, so the next record starts where this one ended.
    head_ = (head_ + size) % capacity;
    used_ -= size;
}
