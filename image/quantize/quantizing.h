// What a caller asks of the quantizer's stages, in the stages' own terms, so that the library's
// public Options and Image's loaders can each change without them. Checked where it was given.
#pragma once

#include "image/quantize/palette_limit.h"

namespace colorquant {

struct Quantizing {
    int colors = kMaxPaletteColors;  // kMinPaletteColors to kMaxPaletteColors entries at most
    bool dithering = false;          // error diffusion, or each pixel in its nearest entry
    float ditherStrength = 1.0f;     // 0 to 1: the share of each pixel's error carried on
};

}  // namespace colorquant
