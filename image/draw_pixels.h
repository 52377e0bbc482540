// Handing packed pixels to OpenGL, shared by Image::draw and the viewer's boxes.
#pragma once

#include <cstdint>

#include "image/pixel.h"

namespace colorquant {

// Draws width x height packed pixels (rows of width * 3 bytes, bottom row first) at the
// current raster position, whatever unpack state the caller has set, and leaves that state
// as it found it.
void drawPackedPixels(int32_t width, int32_t height, const Pixel* pixels);

}  // namespace colorquant
