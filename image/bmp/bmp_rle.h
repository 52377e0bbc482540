// Run-length coded palette indices (RLE8 and RLE4).
#pragma once

#include <cstdint>

#include "image/bmp/bmp_headers.h"
#include "image/bmp/bmp_palette.h"
#include "image/pixel.h"

namespace colorquant {

// Paints the stream's runs into pixels (width * height, bottom row first), which the caller
// has made black: pixels the stream skips with a delta, an early end of line or an early end of
// the bitmap stay black. Runs and deltas that reach past the right or top edge are clipped.
// Fails with truncated if the stream ends before its end-of-bitmap code and before the last row.
BmpStatus decodeRle(ByteSpan stream, bool fourBit, const Palette& palette, int32_t width, int32_t height,
                    Pixel* pixels);

}  // namespace colorquant
