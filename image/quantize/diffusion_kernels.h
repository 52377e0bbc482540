// Error diffusion by the classic kernels other than Floyd and Steinberg's (whose drawing is
// error_diffusion's): each pixel, in the order of reading, takes the palette color nearest to
// it with the errors carried to it, and passes what that color misses on to the pixels after
// it in fixed shares.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "image/pixel.h"

namespace colorquant {

enum class DiffusionKernel { atkinson, jarvisJudiceNinke };

// A share of a pixel's error: weight / divisor of it goes dx columns on and dy rows down.
struct KernelTap {
    int32_t dx;
    int32_t dy;
    int32_t weight;
};

struct KernelShape {
    std::span<const KernelTap> taps;
    int32_t divisor;
};

// Atkinson's (the Macintosh's): an eighth each to six pixels, so that a quarter of the error
// is dropped; Jarvis, Judice and Ninke's (1976): 48ths over twelve pixels of three rows.
KernelShape shapeOf(DiffusionKernel kernel);

// Draws the width x height pixels (rows top first) in the palette (1 to 256 colors) by the
// kernel, into indices (resized to match): each wanted color, the pixel's and the errors carried
// to it, held to 0 to 255 in each channel, takes the nearest palette entry by the quantizer's
// distance (the earlier of two as near), and the wanted color less that entry's is passed on;
// shares that fall outside the picture are dropped. One pass in reading order, on the caller's
// thread: the same indices every time. std::invalid_argument for a palette or size out of
// bounds; std::bad_alloc when memory runs out.
void diffuseByKernel(DiffusionKernel kernel, const std::vector<Pixel>& pixels, int32_t width, int32_t height,
                     const std::vector<Pixel>& palette, std::vector<uint8_t>& indices);

}  // namespace colorquant
