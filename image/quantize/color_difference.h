// Color differences as the eye sees them: 8-bit sRGB colors in CIE L*a*b* (D65) and the CIEDE2000
// difference between two of them. The palette's weights come from it, and the viewer's captions
// report it beside the PSNR.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "image/pixel.h"

namespace colorquant {

using LabColor = std::array<double, 3>;  // L*, a*, b*

LabColor labOf(Pixel color);

// CIEDE2000 with kL = kC = kH = 1 (Sharma, Wu and Dalal's formulation).
double ciede2000(const LabColor& first, const LabColor& second);

// The mean CIEDE2000 between the pixels of two pictures of the same size, over all pixels and
// over those whose L* in `reference` is below 30 (0 where there are none). Throws
// std::bad_alloc when memory runs out.
struct DifferenceMeans {
    double all = 0;
    double dark = 0;
    size_t darkPixels = 0;
};
DifferenceMeans meanDifference(const std::vector<Pixel>& reference, const std::vector<Pixel>& result);

// The mean CIEDE2000 over all pixels, estimated from at most `samples` pixels spread evenly
// over the pictures (all of them in a smaller picture): for figures shown with every load of a
// large picture, where measuring each pixel would take longer than the load. 2^16 samples put
// the estimate within about 0.01 of the whole mean on photographs.
double sampledMeanDifference(const std::vector<Pixel>& reference, const std::vector<Pixel>& result, size_t samples);

}  // namespace colorquant
