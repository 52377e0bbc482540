// Where the last block of a raw deflate stream starts and where it ends, found by walking the
// stream's codes without writing out what they stand for. For streams this program has just
// made with libdeflate: it needs no defence against malformed input beyond staying inside the
// buffer, and aborts on a stream that does not hold together.
#pragma once

#include <cstdint>
#include <span>

namespace colorquant {

struct LastBlock {
    uint64_t headerBit = 0;  // the bit, from the stream's start, that holds the block's final flag
    uint64_t endBit = 0;     // the bit just past its end-of-block code (or its stored bytes)
};

LastBlock findLastBlock(std::span<const uint8_t> stream);

}  // namespace colorquant
