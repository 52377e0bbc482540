// A picture held as palette indices, seen as colors: the stages of the quantizer give one index
// per pixel, and the colors are made from those and the palette when a caller wants them.
#pragma once

#include <cstdint>
#include <vector>

#include "image/pixel.h"

namespace colorquant {

// Writes palette[indices[i]] to out[i] for every index; every index must lie within the
// palette. out holds indices.size() pixels and may not overlap the indices.
void paletteView(const std::vector<uint8_t>& indices, const std::vector<Pixel>& palette, Pixel* out);

}  // namespace colorquant
