// Palette indices as an indexed PNG: PLTE, tRNS only as long as the translucent entries, the
// smallest bit depth that holds the palette, entries stored in the order the settings ask for
// (each pixel's index moved with its entry, so that every pixel keeps its color).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "image/failure.h"
#include "image/png_write/palette_order.h"
#include "image/png_write/png_settings.h"

namespace colorquant {

struct IndexedRows {
    uint32_t width = 0;
    uint32_t height = 0;
    std::span<const PaletteEntry> palette;  // 1 to 256 entries
    std::span<const uint8_t> indices;       // width * height, top row first, each below palette.size()
};

// The caller has checked the sizes and indices. A failure where the encoder refuses or memory
// runs out; out is then unchanged.
Failure indexedPngBytes(const IndexedRows& picture, const PngSettings& settings, std::vector<uint8_t>& out);

// How smallIndexedPngBytes chooses and compresses; the defaults are the writer's.
struct LayoutChoice {
    int trialLevel = 6;          // the libdeflate level the two layouts are compared at
    int mediumTrialLevel = 3;    // the same up to mediumPixels, where level 1 misjudges some
    uint32_t bandStride = 16;    // one band of 16 rows in this many sampled (the whole up to 256 rows)
    uint32_t mediumBandStride = 8;  // the same up to mediumPixels, where 16 leaves too few bands
    uint64_t smallPixels = uint64_t{1} << 18;
    int smallLevel = 12;         // the level of pictures of up to smallPixels
    uint64_t mediumPixels = uint64_t{1} << 20;
    // Of those of up to mediumPixels: level 6 there takes 1/5 to 1/11 of the time, but its files,
    // 5.6 to 9.5 % larger, come out larger than pngquant's on several photographs.
    int mediumLevel = 10;
    int level = 6;               // and of larger ones
    uint64_t runLengthPixels = uint64_t{1} << 20;  // filtered rows above this by zlib's Z_RLE (png_settings.h)
};

// The same with whichever of unfilteredPngSettings and filteredPngSettings makes the smaller
// file: both tried on a sample of bands of rows (on the whole of a picture of few rows) at a
// fast level, only the better one on the whole at the level for the picture's size.
Failure smallIndexedPngBytes(const IndexedRows& picture, std::vector<uint8_t>& out, const LayoutChoice& choice = {});

}  // namespace colorquant
