/*
 * Writes single pixels by coordinate, widening to size_t first so the index cannot overflow
 * int32_t.
 */
#include "image/image.h"

namespace colorquant {

void Image::setPixel(int32_t x, int32_t y, Pixel color) {
    if (x < 0 || x >= width || y < 0 || y >= height) return;
    pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] = color;
}

}  // namespace colorquant
