// The bytes of a recording file laid out from the format's own table: a 300-byte header (creation
// time, two blank texts, the format tag, the block size, n and the GSM 6.10 format record, zero up
// to the body), then the command stream.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rfile_image {

using Bytes = std::vector<uint8_t>;

inline void Put(Bytes& to, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) to.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

inline Bytes Header(uint32_t blockSize = 65, uint32_t n = 20) {
    const std::string texts = "24.03.05_14:07:09_" + std::string(40, ' ');
    Bytes header(texts.begin(), texts.end());
    Put(header, 49, 2);
    Put(header, blockSize, 4);
    Put(header, n, 4);
    for (uint32_t field : {49u, 1u}) Put(header, field, 2);
    Put(header, 8000, 4);
    Put(header, 1625, 4);
    for (uint32_t field : {65u, 0u, 2u, 320u}) Put(header, field, 2);
    header.resize(300, 0);
    return header;
}

}  // namespace rfile_image
