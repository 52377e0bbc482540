// The peak signal-to-noise ratio of 8-bit samples, the one figure of closeness that the
// library's results and the window's captions and curves both give.
#pragma once

#include <cmath>
#include <limits>

namespace colorquant {

// 10 log10(255^2 / meanSquaredError) in dB: infinity for an exact picture.
inline double psnrOf(double meanSquaredError) {
    if (meanSquaredError <= 0) return std::numeric_limits<double>::infinity();
    return 10 * std::log10(255.0 * 255.0 / meanSquaredError);
}

}  // namespace colorquant
