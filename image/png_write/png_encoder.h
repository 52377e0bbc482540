// A whole PNG file made in memory: rows filtered side by side on the threads the program
// allows, compressed by libdeflate (zlib_pieces.h), framed in PNG's chunks.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "image/failure.h"
#include "image/png_write/palette_order.h"
#include "image/png_write/png_settings.h"

namespace colorquant {

class PngRowSource {
public:
    virtual ~PngRowSource() = default;
    // The bytes of row y (top row 0) as PNG stores them, in scratch (as long as a stored row)
    // or wherever they already lie. Called from several threads at once. Must not throw.
    virtual const uint8_t* row(uint32_t y, uint8_t* scratch) const = 0;
};

struct PngFileLayout {
    uint32_t width = 0;
    uint32_t height = 0;
    int bitDepth = 8;
    int colorType = 0;                     // PNG's color type: 0 grey, 2 RGB, 3 palette, 6 RGBA...
    std::span<const PaletteEntry> palette;  // for color type 3 only
    size_t translucentCount = 0;           // the length of the tRNS chunk, none where 0
};

inline constexpr int kPngPalette = 3;
inline constexpr int kPngRgb = 2;
inline constexpr int kPngRgba = 6;

// Replaces out by the file. A failure where the layout cannot be a PNG (a side of 0 or past
// 2^31 - 1) or memory runs out; out is then unchanged.
Failure encodePng(const PngFileLayout& layout, const PngSettings& settings, const PngRowSource& rows,
                  std::vector<uint8_t>& out);

}  // namespace colorquant
