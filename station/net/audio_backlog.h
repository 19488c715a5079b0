// Received audio waiting for room in the playout queue, in arrival order. A hand-over of stored
// audio comes four times faster than it plays; what the receive thread does not take off its
// socket the system drops once the socket's small receive buffer is full. So the thread takes the
// audio into this backlog and decodes from it as the playout queue frees slots.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A ring of command-stream records (the code byte and its block, or the code alone), its capacity
// in bytes fixed at construction. Owned and used by one thread.
class AudioBacklog {
public:
    explicit AudioBacklog(int capacityBytes);

    // Appends a record of the code and size bytes of block; false, with nothing kept, when it
    // does not fit.
    bool Push(uint8_t code, const uint8_t* block, int size);
    // Copies the head record into record (the code, then its block; room for 1 + the largest
    // block pushed) and removes it: its length, 0 when the backlog is empty.
    int Take(uint8_t* record);
    // The code of the head record; 0 when the backlog is empty.
    uint8_t HeadCode() const { return records_ == 0 ? 0 : ring_[std::size_t(head_ + 1) % ring_.size()]; }
    bool Empty() const { return records_ == 0; }
    int Records() const { return records_; }

private:
    void Put(const uint8_t* data, int size);
    void Get(uint8_t* data, int size);

    std::vector<uint8_t> ring_;  // each record: its length byte, the code, the block
    int head_ = 0;               // where the next record is taken
    int used_ = 0;               // bytes held
    int records_ = 0;
};
