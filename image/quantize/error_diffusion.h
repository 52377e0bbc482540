// Error diffusion: each pixel drawn in one palette color, and what the drawn color misses of
// the wanted one carried on to the pixels not drawn yet, so that from a little distance an
// area shows the mean of the colors it is drawn in rather than the one nearest to it.
#pragma once

#include <cstdint>
#include <vector>

#include "image/failure.h"
#include "image/pixel.h"
#include "image/quantize/palette_view.h"

namespace colorquant {

// Draws the width x height source pixels (rows in order, each row left to right) in the
// palette's colors by error diffusion: indices receives each pixel's palette index (resized
// to match), the first entry of its color where the palette repeats one. strength, 0 to 1,
// scales the share of each pixel's error carried on (1: all of it, 0: none, each pixel in its
// nearest color). The colors drawn depend on the pixels, the strength and the set of palette
// colors alone: never on their order or repeats, nor on the number of threads. The palette
// holds 1 to 256 colors (none only for no pixels) and source.size() is width * height
// (std::invalid_argument otherwise). Throws std::bad_alloc when memory runs out.
void diffuseErrors(PixelSpan source, int32_t width, int32_t height, const std::vector<Pixel>& palette,
                   float strength, std::vector<uint8_t>& indices);
// The same, the indices handed to a sink row by row; one that writes over the source is given
// what diffuseErrors into another sink would be. After std::bad_alloc such a sink may have
// been given part of the rows.
void diffuseErrors(PixelSpan source, int32_t width, int32_t height, const std::vector<Pixel>& palette,
                   float strength, IndexSink& sink);

// At full strength, the colors drawn (the view of the indices and the palette) into out
// (resized to match), which must not be source. Memory that runs out is a failure, out then
// partly drawn.
Failure diffuseErrors(PixelSpan source, int32_t width, int32_t height, const std::vector<Pixel>& palette,
                   std::vector<Pixel>& out);

// The same drawn over the pixels themselves, with no second picture's worth of memory: the
// same result as diffuseErrors into another vector. Memory that runs out is a failure, and the
// pixels are then partly drawn.
Failure diffuseErrorsInPlace(std::vector<Pixel>& pixels, int32_t width, int32_t height,
                             const std::vector<Pixel>& palette);

// The 64 colors of the reduced picture's grid, each channel 0, 64, 128 or 192, in ascending
// order of red, then green, then blue.
// Whether the pixel loop may take two pixels to a 256-bit register where the processor has
// AVX2 (the default); it draws the same pixels either way. For tests and measurements.
void allowWideRegisters(bool allowed);

std::vector<Pixel> reducedGridColors();

// The diffused counterpart of the reduced rendering, from the decoded pixels, one way for the
// loaders and the window alike. Fails as diffuseErrors into out does.
Failure diffuseOnReducedGrid(PixelSpan source, int32_t width, int32_t height, std::vector<Pixel>& out);

}  // namespace colorquant
