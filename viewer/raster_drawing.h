// Drawing into a picture's pixels, for the views that make their own (the curve, the cube):
// filled rectangles and straight lines, clipped to the picture.
#pragma once

#include <cstdint>

#include "image/image.h"

namespace colorquant {

void fillRect(Image& picture, int32_t left, int32_t bottom, int32_t width, int32_t height, Pixel color);

// A line from (x0, y0) to (x1, y1), thickness 1 or 2 pixels (the second beside the first, across
// the line's run), dashed in runs of 5 pixels if asked.
void drawLine(Image& picture, int32_t x0, int32_t y0, int32_t x1, int32_t y1, Pixel color, int thickness, bool dashed);

}  // namespace colorquant
