// The library's quantize asked for a color count and, with dither, error diffusion at a
// strength, in one call: how the tests of pictures with alpha ask, whose pictures quantize
// hands to the quantizer for alpha. A count or strength the Options refuse is that error.
#pragma once

#include "colorquant/quantize.h"

namespace colorquant {

inline Error quantizeAsked(const ImageRows& rows, int colors, bool dither, float strength, Result& out) {
    Options options;
    if (const Error error = options.setColors(colors); error != Error::none) return error;
    options.setDithering(dither);
    if (const Error error = options.setDitherStrength(strength); error != Error::none) return error;
    return quantize(rows, options, out);
}

}  // namespace colorquant
