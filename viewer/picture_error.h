// How far a picture lies from the plain one, in the figures the captions and the curve give.
#pragma once

#include "image/image.h"
#include "image/psnr.h"

namespace colorquant {

// The mean over every channel of every pixel of the squared difference; the pictures have the
// same size (std::invalid_argument otherwise); two empty pictures are 0 apart.
double meanSquaredError(const Image& picture, const Image& reference);

}  // namespace colorquant
