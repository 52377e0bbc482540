// What the library reads of a caller's picture: its fields checked, its rows found from the
// top whatever their order in memory, and its colors packed for the quantizer.
#pragma once

#include <cstdint>
#include <vector>

#include "colorquant/quantize.h"
#include "image/pixel.h"
#include "image/quantize/rgba_rows.h"

namespace colorquant {

// Error::none for a picture whose every row lies where its fields say, with sizes that cannot
// overflow (a span of rows within PTRDIFF_MAX); otherwise the error of the first field found
// wrong, in the order of the enum, tooManyPixels before the stride's.
Error checkRows(const ImageRows& picture);

inline size_t bytesPerPixel(const ImageRows& picture) { return static_cast<size_t>(picture.channels()); }

// Row y counted from the top of a checked picture.
inline const uint8_t* rowFromTop(const ImageRows& picture, int32_t y) {
    const size_t row = picture.rowOrder() == RowOrder::topDown ? static_cast<size_t>(y)
                                                             : static_cast<size_t>(picture.height() - 1 - y);
    return picture.pixels() + row * picture.stride();
}

// The rows of a checked RGBA picture as the quantizer for pictures with alpha reads them.
inline RgbaRows rgbaRowsOf(const ImageRows& picture) {
    // checkRows holds stride * height within PTRDIFF_MAX.
    const auto stride = static_cast<ptrdiff_t>(picture.stride());
    return RgbaRows(rowFromTop(picture, 0), picture.rowOrder() == RowOrder::topDown ? stride : -stride,
                    picture.width(), picture.height());
}

// RGB, or RGBA whose alpha is 255 throughout.
bool isOpaque(const ImageRows& picture);

// The colors of a checked picture, top row first, alpha dropped. Throws std::bad_alloc.
std::vector<Pixel> packedColors(const ImageRows& picture);

// The colors of a checked picture read in place: packed RGB rows, top row first, are Pixels
// as they stand. Other layouts are packed into spare (packedColors), which then holds them.
// Throws std::bad_alloc.
PixelSpan colorsOf(const ImageRows& picture, std::vector<Pixel>& spare);

}  // namespace colorquant
