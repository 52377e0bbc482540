// What every format's decoder hands to the loaders: a whole picture in Pixels, bottom row first,
// and where asked for and the file holds it, its alpha beside them.
#pragma once

#include <cstdint>
#include <vector>

#include "image/pixel.h"

namespace colorquant {

struct DecodedPicture {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<Pixel> pixels;  // width * height, bottom row first, as in Image
    bool paletted = false;      // the file stores palette indices
    // Empty unless alpha was asked for (DecodeLimits::keepAlpha) and the file stores
    // transparency (an alpha channel, a transparent color or index): then one straight
    // (unassociated) alpha per pixel, in the order of pixels, which hold the colors as stored
    // instead of composited over white.
    std::vector<uint8_t> alpha;
};

}  // namespace colorquant
