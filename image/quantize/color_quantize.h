// The adaptive palette from start to end: histogram (color_histogram), first palette
// (palette_split), refinement (palette_refine), mapping (palette_mapping).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "image/pixel.h"
#include "image/pixel_limit.h"
#include "image/quantize/palette_view.h"
#include "image/quantize/palette_limit.h"

namespace colorquant {

// The at most colorCount colors chosen for the pixels, the palette quantizeColors maps them
// to; when the pixels have no more distinct colors than colorCount, exactly those, in
// ascending order of red, then green, then blue. Nothing for what quantizeColors refuses.
// Throws std::bad_alloc when memory runs out.
std::optional<std::vector<Pixel>> choosePalette(PixelSpan pixels, int colorCount);

// Replaces the pixels by their closest rendering in at most colorCount colors chosen for them,
// each pixel mapped to its nearest palette color. Pixels with no more distinct colors than
// colorCount stay exactly as they are. colorCount must lie in kMinPaletteColors to
// kMaxPaletteColors. The counting tables hold 32-bit tallies, so pictures of more than
// kMaxPixelCount pixels are refused: false, and the pixels are left as they were.
// Throws std::bad_alloc when memory runs out.
bool quantizeColors(std::vector<Pixel>& pixels, int colorCount);
// The same, and on success the palette chosen (choosePalette's) in palette.
bool quantizeColors(std::vector<Pixel>& pixels, int colorCount, std::vector<Pixel>& palette);

// What quantizeColors does, given as choosePalette's palette and each pixel's index in it
// (indices resized to match); quantizeColors' pixels are the view of the two. The same bounds
// and failures.
bool quantizeToIndices(PixelSpan pixels, int colorCount, std::vector<Pixel>& palette,
                       std::vector<uint8_t>& indices);
// The same, the indices handed to a sink, which may write over the pixels (mapToPalette).
bool quantizeToIndices(PixelSpan pixels, int colorCount, std::vector<Pixel>& palette, IndexSink& sink);

}  // namespace colorquant
