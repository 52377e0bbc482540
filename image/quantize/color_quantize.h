// The adaptive palette from start to end: histogram (color_histogram), first palette
// (palette_split), refinement (palette_refine), mapping (palette_mapping).
#pragma once

#include <cstdint>
#include <vector>

#include "image/failure.h"
#include "image/pixel.h"
#include "image/pixel_limit.h"
#include "image/quantize/palette_view.h"
#include "image/quantize/palette_limit.h"

namespace colorquant {

// Each of these refuses a color count outside kMinPaletteColors to kMaxPaletteColors
// (badColorCount) and more than kMaxPixelCount pixels, which the counting tables' 32-bit tallies
// cannot hold (tooManyPixels, the pixels counted as one row: the sides are the caller's), with
// the outputs as they were. Memory that runs out is outOfMemory, the outputs then possibly
// partly written (a sink that writes over the pixels among them).

// The at most colorCount colors chosen for the pixels, the palette quantizeColors maps them
// to; when the pixels have no more distinct colors than colorCount, exactly those, in
// ascending order of red, then green, then blue.
// A palette for error diffusion may have the colors at the ends of smooth runs of tones moved
// out to those ends (palette_ends.h), so that the diffusion can mix every tone of a sky. The
// loaders and the window draw with the plain mapping's palette: one search serves both views,
// and at 16 colors the move costs the photographs' own CIEDE2000 and PSNR (bench/history.md).
enum class PaletteUse { mapped, diffused };
Failure choosePalette(PixelSpan pixels, int colorCount, std::vector<Pixel>& palette,
                      PaletteUse use = PaletteUse::mapped);
// The same inside the quantizer, for a picture and a count (1 to 256) already within bounds.
std::vector<Pixel> chosenPalette(PixelSpan pixels, size_t colorCount, PaletteUse use = PaletteUse::mapped);

// Replaces the pixels by their closest rendering in at most colorCount colors chosen for them,
// each pixel mapped to its nearest palette color. Pixels with no more distinct colors than
// colorCount stay exactly as they are.
Failure quantizeColors(std::vector<Pixel>& pixels, int colorCount);
// The same, and on success the palette chosen (choosePalette's) in palette.
Failure quantizeColors(std::vector<Pixel>& pixels, int colorCount, std::vector<Pixel>& palette);

// What quantizeColors does, given as choosePalette's palette and each pixel's index in it
// (indices resized to match); quantizeColors' pixels are the view of the two.
Failure quantizeToIndices(PixelSpan pixels, int colorCount, std::vector<Pixel>& palette,
                          std::vector<uint8_t>& indices);
// The same, the indices handed to a sink, which may write over the pixels (mapToPalette).
Failure quantizeToIndices(PixelSpan pixels, int colorCount, std::vector<Pixel>& palette, IndexSink& sink);

}  // namespace colorquant
