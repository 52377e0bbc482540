// A picture drawn in a given palette by each of the classic ways a course shows side by side:
// every pixel in its nearest color; ordered dithering by Bayer's matrices and by blue noise;
// and error diffusion by Floyd and Steinberg's kernel (error_diffusion's drawing), Atkinson's
// and that of Jarvis, Judice and Ninke.
#pragma once

#include <cstdint>
#include <vector>

#include "image/pixel.h"

namespace colorquant {

enum class Dithering { none, bayer4, bayer8, floydSteinberg, atkinson, jarvisJudiceNinke, blueNoise };

inline constexpr Dithering kDitherings[] = {Dithering::none,     Dithering::bayer4,           Dithering::bayer8,
                                            Dithering::floydSteinberg, Dithering::atkinson, Dithering::jarvisJudiceNinke,
                                            Dithering::blueNoise};

// What a caption calls it ("nearest", "Bayer 4x4", "Bayer 8x8", "Floyd-Steinberg", "Atkinson",
// "Jarvis-Judice-Ninke", "blue noise").
const char* nameOf(Dithering dithering);

// Draws the width x height pixels (rows top first) in the palette (1 to 256 colors) into indices
// (resized to match), each the index of a palette entry; nearest is by the quantizer's distance,
// the earlier of two as near. The ordered ditherings add to each channel of a pixel the spread
// of the palette times its place's threshold, (rank + 1/2) / side^2 - 1/2, rounded, before
// they take the nearest color; the spread is the median over the palette's colors of the
// widest channel difference to the nearest other color in that measure (255 for black and
// white, 64 for a grid of four levels a channel), so that a flat area between two
// neighbouring colors is drawn in the share of each that its place between them asks for.
// The same indices for the same arguments on any number of threads. std::invalid_argument for
// a palette or size out of bounds; std::bad_alloc when memory runs out.
void drawInPalette(Dithering dithering, const std::vector<Pixel>& pixels, int32_t width, int32_t height,
                   const std::vector<Pixel>& palette, std::vector<uint8_t>& indices);

// The spread the ordered ditherings scale their thresholds by, as above.
float orderedSpreadOf(const std::vector<Pixel>& palette);

}  // namespace colorquant
