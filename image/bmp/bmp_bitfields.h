// 16 and 32-bit pixels whose channels are cut out by bit masks, scaled to 8 bits.
#pragma once

#include <cstdint>
#include <vector>

#include "image/bmp/bmp_headers.h"
#include "image/pixel.h"

namespace colorquant {

// One channel: where its bits are and how a value of that many bits becomes 0..255.
struct ChannelField {
    uint32_t mask = 0;  // 0: the channel is absent and reads as 0
    unsigned shift = 0;
    unsigned bits = 0;
    // round(v * 255 / (2^bits - 1)) for every v, for fields of up to kTableBits bits; wider
    // fields are scaled per pixel.
    std::vector<uint8_t> scaled;

    uint8_t operator()(uint32_t pixel) const;
};

struct BitFieldLayout {
    uint16_t bitsPerPixel = 0;  // 16 or 32
    ChannelField red;
    ChannelField green;
    ChannelField blue;
};

// Checks the masks (each one a single run of bits inside the pixel, at least one of them not
// empty; alpha is not read) and prepares their scaling. Fails with badMasks otherwise.
BmpStatus planBitFields(const ChannelMasks& masks, uint16_t bitsPerPixel, BitFieldLayout& layout);

void decodeBitFieldRow(const uint8_t* row, int32_t width, const BitFieldLayout& layout, Pixel* out);

}  // namespace colorquant
