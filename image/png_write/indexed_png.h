// Palette indices as an indexed PNG: PLTE, tRNS only as long as the translucent entries, the
// smallest bit depth that holds the palette, entries stored in the order the settings ask for
// (each pixel's index moved with its entry, so that every pixel keeps its color).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "image/png_write/palette_order.h"
#include "image/png_write/png_settings.h"

namespace colorquant {

struct IndexedRows {
    uint32_t width = 0;
    uint32_t height = 0;
    std::span<const PaletteEntry> palette;  // 1 to 256 entries
    std::span<const uint8_t> indices;       // width * height, top row first, each below palette.size()
};

// The caller has checked the sizes and indices. False, with libpng's words in message, where
// libpng refuses; throws std::bad_alloc when memory runs out.
bool indexedPngBytes(const IndexedRows& picture, const PngSettings& settings, std::vector<uint8_t>& out,
                     std::string& message);

// The same with whichever of unfilteredPngSettings (at zlib level 9 up to a megapixel) and
// filteredRunsPngSettings makes the smaller file: both tried on a sample of bands of rows (on
// the whole of a picture of up to 256 rows), only the better one on the whole.
bool smallIndexedPngBytes(const IndexedRows& picture, std::vector<uint8_t>& out, std::string& message);

}  // namespace colorquant
