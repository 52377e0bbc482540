/*
 * Reads the color table of a paletted file and turns rows of packed indices into pixels.
 * readPalette settles how many entries count before it reads one, and decodeIndexedRow then looks
 * every index up in the finished table. The row loop is instantiated once per bit depth, which
 * makes its mask and pixels per byte compile-time constants.
 */
#include "image/bmp/bmp_palette.h"

#include <algorithm>

namespace colorquant {

BmpStatus readPalette(ByteSpan file, const BmpHeaders& headers, Palette& palette) {
    // Capping the shift at 8 keeps the count within the 256 slots of Palette; 4 bits give 16
    // entries.
    const uint64_t depthLimit = uint64_t{1} << std::min<uint16_t>(headers.bitsPerPixel, 8);
    uint64_t count = depthLimit;
    if (headers.family != HeaderFamily::os2Core && headers.colorsUsed != 0) {
        count = std::min<uint64_t>(headers.colorsUsed, depthLimit);
    }
    const uint64_t start = headers.paletteOffset;
    const uint64_t entrySize = headers.paletteEntrySize;
    // The pixel-data offset is the only size an OS/2 1.x file gives for its table, and a
    // colors-used value that reaches past it is wrong.
    if (headers.pixelDataOffset < start) return BmpStatus::badOffset;
    // The division drops a partial last entry: 3-byte entries between offsets 26 and 74 give 48 /
    // 3 = 16.
    count = std::min<uint64_t>(count, (headers.pixelDataOffset - start) / entrySize);
    if (count == 0) return BmpStatus::badPalette;
    if (start + count * entrySize > file.size()) return BmpStatus::truncated;

    // Starting from a fresh table leaves no colors of an earlier palette past count.
    Palette table;
    const uint8_t* entry = file.data() + start;
    for (uint64_t i = 0; i < count; ++i, entry += entrySize) table.colors[i] = Pixel(entry[0], entry[1], entry[2]);
    table.count = static_cast<uint32_t>(count);
    palette = table;
    return BmpStatus::ok;
}

namespace {

template <unsigned Bits>
void decodePackedRow(const uint8_t* row, int32_t width, const Palette& palette, Pixel* out) {
    constexpr unsigned kPerByte = 8 / Bits;
    constexpr unsigned kMask = (1u << Bits) - 1;
    const size_t count = static_cast<size_t>(width);
    for (size_t x = 0; x < count; ++x) {
        // The leftmost pixel sits in the highest bits of its byte.
        const unsigned shift = 8 - Bits * (1 + static_cast<unsigned>(x % kPerByte));
        // With 2 bits, pixel 5 is in byte 1 at shift 8 - 2 * 2 = 4.
        out[x] = palette.colors[(unsigned{row[x / kPerByte]} >> shift) & kMask];
    }
}

}  // namespace

void decodeIndexedRow(const uint8_t* row, int32_t width, uint16_t bitsPerPixel, const Palette& palette, Pixel* out) {
    switch (bitsPerPixel) {
        case 1: decodePackedRow<1>(row, width, palette, out); break;
        case 2: decodePackedRow<2>(row, width, palette, out); break;
        case 4: decodePackedRow<4>(row, width, palette, out); break;
        default: decodePackedRow<8>(row, width, palette, out); break;
    }
}

}  // namespace colorquant
