// What every format's decoder hands to the loaders: a whole picture in Pixels, bottom row first.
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
};

}  // namespace colorquant
