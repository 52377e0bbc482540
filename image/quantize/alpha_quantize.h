// Quantizing a picture with alpha. Its pixels fall in three kinds, each kept to its own:
// fully transparent ones all share one entry, (0, 0, 0, 0); fully opaque ones are drawn only in
// opaque entries, chosen for them by the adaptive palette (color_quantize) as an opaque picture's
// would be; partly transparent ones get entries of their own, chosen by what they show over
// black and over white alike (their premultiplied color over mid grey, and alpha:
// rgba_rows.h), and are drawn in the entry nearest there, opaque and transparent ones
// included. Error diffusion carries those errors (a linear map of the premultiplied ones),
// alpha among them, and never lets an opaque or a transparent pixel leave its kind.
#pragma once

#include "colorquant/quantize.h"

namespace colorquant {

// rgba: four channels. colors: 1 to 256, the transparent entry among them; with a single
// color and both transparent and visible pixels, the entry goes to the kind covering more of
// the picture (no rule can hold for both). With dither, error diffusion at strength 0 to 1.
// Fills out's palette, indices (top row first) and figures: the error is that of the picture
// composited over black and over white. The same result for any number of threads. On an error out
// is unchanged.
Error quantizeWithAlpha(const ImageRows& rgba, int colors, bool dither, float strength, Result& out);

}  // namespace colorquant
