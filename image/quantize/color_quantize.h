// The adaptive palette from start to end: histogram (color_histogram), first palette
// (palette_split), refinement (palette_refine), mapping (palette_mapping).
#pragma once

#include <vector>

#include "image/pixel.h"
#include "image/pixel_limit.h"
#include "image/quantize/palette_limit.h"

// Replaces the pixels by their closest rendering in at most colorCount colors chosen for them,
// each pixel mapped to its nearest palette color. Pixels with no more distinct colors than
// colorCount stay exactly as they are. colorCount must lie in kMinPaletteColors to
// kMaxPaletteColors. The counting tables hold 32-bit tallies, so pictures of more than
// kMaxPixelCount pixels are refused: false, and the pixels are left as they were.
// Throws std::bad_alloc when memory runs out.
bool quantizeColors(std::vector<Pixel>& pixels, int colorCount);
