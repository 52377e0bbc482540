// The color table of paletted files, and the rows of palette indices that point into it.
#pragma once

#include <array>
#include <cstdint>

#include "image/bmp/bmp_headers.h"
#include "image/pixel.h"

namespace colorquant {

// All 256 indices a byte can hold have a color: entries the file does not provide stay black,
// so an index past the file's table is black without a check per pixel.
struct Palette {
    std::array<Pixel, 256> colors{};
    uint32_t count = 0;  // entries read from the file, 1 to 256
};

// Reads the table that starts where the information header (and any masks after it) ends.
// The number of entries is the colors-used field (0: as many as the bit depth allows; OS/2 1.x
// headers have no such field), never more than the bit depth allows, and never running into the
// pixel data. Fails with badPalette if that leaves no entry, truncated if the file ends first.
BmpStatus readPalette(ByteSpan file, const BmpHeaders& headers, Palette& palette);

// Colors of one uncompressed row of width indices of bitsPerPixel (1, 2, 4 or 8) bits each.
void decodeIndexedRow(const uint8_t* row, int32_t width, uint16_t bitsPerPixel, const Palette& palette, Pixel* out);

}  // namespace colorquant
