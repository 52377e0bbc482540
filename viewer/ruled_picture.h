// A picture made pixel by pixel from others whenever its pixels are read, held as the rule and
// what it reads rather than as pixels: the reddened picture is the plain one through a rule, and
// a swatch's lit pictures are their sources with the other pixels dimmed, so that neither needs
// a picture's worth of RGB beside what it is made from. ScaledPicture shows one as it shows any.
#pragma once

#include <cstdint>
#include <functional>

#include "image/image.h"

namespace colorquant {

struct RuledPicture {
    int32_t width = 0;
    int32_t height = 0;
    // Writes pixels x to x + count - 1 of row y (rows bottom first, as Image's) to out. May be
    // called from any thread, as the pictures it reads may be read.
    std::function<void(int64_t y, int64_t x, int64_t count, Pixel* out)> row;
};

// The whole picture in RGB, for what needs one (saving it).
Image materialized(const RuledPicture& picture);

}  // namespace colorquant
