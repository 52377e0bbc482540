// The chunks of a PNG file laid out the plain way: signature, IHDR, then PLTE and tRNS where
// its color type takes them, IDAT chunks one after another, IEND. Read straight from the bytes,
// so that the rows can be inflated in one call (libdeflate) instead of through libpng's stream.
// Anything else (an interlaced picture, a bad CRC in a chunk that matters, an unknown critical
// chunk, a chunk out of its place or of the wrong length, data after IEND's place) is not
// plain, and such a file goes to libpng, whose reasons and leniencies stay the reader's. A file
// that ends in a chunk cut short after the rows is plain: the reading from disk stops at the
// chunk after the rows, as libpng does, and leaves IEND's CRC unread.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace colorquant {

struct PlainPngChunks {
    uint32_t width = 0;
    uint32_t height = 0;
    int bitDepth = 0;
    int colorType = 0;
    std::span<const uint8_t> palette;       // PLTE's bytes, 3 a color; empty without one
    std::span<const uint8_t> transparency;  // tRNS's bytes; empty without one
    std::vector<std::span<const uint8_t>> data;  // each IDAT's bytes, in order
    uint64_t dataBytes = 0;
};

// False where the file is not laid out as above.
bool readPlainPngChunks(std::span<const uint8_t> file, PlainPngChunks& chunks);

}  // namespace colorquant
