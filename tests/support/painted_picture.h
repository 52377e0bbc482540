// A picture painted color by color, for tests that need one of a known size and content.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/image.h"

namespace colorquant {

// paint(x, y) gives the Pixel of column x, row y (row 0 at the bottom).
template <typename Paint>
Image paintPicture(int32_t width, int32_t height, const Paint& paint) {
    Image picture;
    picture.width = width;
    picture.height = height;
    picture.pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) picture.setPixel(x, y, paint(x, y));
    }
    return picture;
}

}  // namespace colorquant
