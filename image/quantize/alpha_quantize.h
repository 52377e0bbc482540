// Quantizing a picture with alpha. Its pixels fall in three kinds, each kept to its own:
// fully transparent ones all share one entry, (0, 0, 0, 0); fully opaque ones are drawn only in
// opaque entries, chosen for them by the adaptive palette (color_quantize) as an opaque picture's
// would be; partly transparent ones get entries of their own, chosen by what they show over
// black and over white alike (their premultiplied color over mid grey, and alpha:
// rgba_rows.h), and are drawn in the entry nearest there, opaque and transparent ones
// included. Error diffusion carries those errors (a linear map of the premultiplied ones),
// alpha among them, and never lets an opaque or a transparent pixel leave its kind.
#pragma once

#include <cstdint>
#include <vector>

#include "image/failure.h"
#include "image/quantize/quantizing.h"
#include "image/quantize/rgba_entry.h"
#include "image/quantize/rgba_rows.h"

namespace colorquant {

// A picture with alpha drawn in a palette: its entries, and one index per pixel, top row first.
struct IndexedRgba {
    std::vector<RgbaEntry> palette;  // 1 to 256 entries
    std::vector<uint8_t> indices;
};

// At most asked.colors entries, the transparent one among them; with a single color and both
// transparent and visible pixels, the entry goes to the kind covering more of the picture (no
// rule can hold for both). With asked.dithering, error diffusion at asked.ditherStrength. The
// same result for any number of threads. On a failure (memory run out) out is unchanged.
Failure quantizeWithAlpha(const RgbaRows& rows, const Quantizing& asked, IndexedRgba& out);

}  // namespace colorquant
