// Colors as points: the exact means and centers of the palette search in double precision, and
// pixels in whole numbers, with the one distance the whole quantizer minimises: squared
// differences of red, green and blue, each weighted by how well the eye tells its steps apart.
#pragma once

#include <array>
#include <cstdint>
#include <tuple>

#include "image/pixel.h"

namespace colorquant {

using Vector3 = std::array<double, 3>;  // red, green, blue

inline double dot(const Vector3& a, const Vector3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The weights of red, green and blue in the distance. The eye tells green steps apart best and
// blue steps least; with plain squared RGB differences a palette spends entries on blue shades
// nobody sees and too few on greens and greys. These weights lower the mean CIEDE2000 of
// photographs by 3 to 5 % at 16 to 256 colors for about 0.2 dB of plain PSNR (bench/history.md);
// as whole numbers they keep the mapping's sums exact (3 x 255^2 x 10 is far from 2^24, so
// they stay exact in floats too).
inline constexpr std::array<int32_t, 3> kWeightOf = {5, 10, 4};
inline constexpr Vector3 kChannelWeight = {5, 10, 4};

inline double squaredDistance(const Vector3& a, const Vector3& b) {
    const double d0 = a[0] - b[0];
    const double d1 = a[1] - b[1];
    const double d2 = a[2] - b[2];
    return kChannelWeight[0] * d0 * d0 + kChannelWeight[1] * d1 * d1 + kChannelWeight[2] * d2 * d2;
}

inline int32_t squaredDistance(Pixel a, Pixel b) {
    const int32_t dr = int32_t{a.red} - int32_t{b.red};
    const int32_t dg = int32_t{a.green} - int32_t{b.green};
    const int32_t db = int32_t{a.blue} - int32_t{b.blue};
    return kWeightOf[0] * dr * dr + kWeightOf[1] * dg * dg + kWeightOf[2] * db * db;
}

// Ascending order of red, then green, then blue: the order palettes are listed in where the
// order is the colors' own.
inline bool inColorOrder(Pixel a, Pixel b) {
    return std::tie(a.red, a.green, a.blue) < std::tie(b.red, b.green, b.blue);
}

}  // namespace colorquant
