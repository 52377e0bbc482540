// The figures of a result against the picture it came from.
#pragma once

#include <vector>

#include "colorquant/quantize.h"
#include "image/pixel.h"

namespace colorquant {

// Sets result.meanSquaredError (per color sample) and result.psnr (infinity for an exact
// result) against the picture's colors, packed top row first as the indices are.
void measureColors(const std::vector<Pixel>& colors, Result& result);

// The PSNR in dB of a mean squared error of 8-bit samples.
double psnrOf(double meanSquaredError);

}  // namespace colorquant
