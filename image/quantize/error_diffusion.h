// Error diffusion: each pixel drawn in one palette color, and what the drawn color misses of
// the wanted one carried on to the pixels not drawn yet, so that from a little distance an
// area shows the mean of the colors it is drawn in rather than the one nearest to it.
#pragma once

#include <cstdint>
#include <vector>

#include "image/pixel.h"

// The distinct colors of the pixels, in ascending order of red, then green, then blue.
// Throws std::bad_alloc when memory runs out.
std::vector<Pixel> distinctColors(const std::vector<Pixel>& pixels);

// Draws the width x height source pixels (rows in order, each row left to right) in the
// palette's colors by error diffusion, into out (resized to match). The result depends on the
// pixels and the palette alone, never on the number of threads. The palette holds 1 to 256
// colors and source.size() is width * height (std::invalid_argument otherwise); out must not
// be source. Throws std::bad_alloc when memory runs out.
void diffuseErrors(const std::vector<Pixel>& source, int32_t width, int32_t height, const std::vector<Pixel>& palette,
                   std::vector<Pixel>& out);
