// The 0 to 100 scale of --quality, as pngquant's users write it, in this program's own terms:
// the mean squared error per sample of the palette's nearest-color mapping (dithering aside, so
// that --nofs and --floyd pick the same count).
//
// quality = 100 * 45 / (45 + MSE): 100 is exact, 0 allows any error, 80 an MSE of 11.25 and 95
// one of 2.37. The constant 45 is fitted on photographs so that the counts chosen for 60-80,
// 70-95 and 90-100 come near those pngquant chooses for the same words (bench/quality_scale.py).
#pragma once

#include <limits>

namespace colorquant {

inline constexpr double kQualityScaleError = 45.0;

// The largest mean squared error that reaches quality (0 to 100).
inline double errorForQuality(double quality) {
    if (quality <= 0) return std::numeric_limits<double>::infinity();
    return kQualityScaleError * (100 - quality) / quality;
}

inline double qualityOfError(double meanSquaredError) {
    return 100 * kQualityScaleError / (kQualityScaleError + meanSquaredError);
}

}  // namespace colorquant
