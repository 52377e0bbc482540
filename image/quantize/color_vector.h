// Colors as points: the exact means and centers of the palette search in double precision, and
// pixels in whole numbers, with the one distance the whole quantizer minimises.
#pragma once

#include <array>
#include <cstdint>
#include <tuple>

#include "image/pixel.h"

namespace colorquant {

using Vector3 = std::array<double, 3>;  // red, green, blue

inline double dot(const Vector3& a, const Vector3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

inline double squaredDistance(const Vector3& a, const Vector3& b) {
    const double d0 = a[0] - b[0];
    const double d1 = a[1] - b[1];
    const double d2 = a[2] - b[2];
    return d0 * d0 + d1 * d1 + d2 * d2;
}

inline int32_t squaredDistance(Pixel a, Pixel b) {
    const int32_t dr = int32_t{a.red} - int32_t{b.red};
    const int32_t dg = int32_t{a.green} - int32_t{b.green};
    const int32_t db = int32_t{a.blue} - int32_t{b.blue};
    return dr * dr + dg * dg + db * db;
}

// Ascending order of red, then green, then blue: the order palettes are listed in where the
// order is the colors' own.
inline bool inColorOrder(Pixel a, Pixel b) {
    return std::tie(a.red, a.green, a.blue) < std::tie(b.red, b.green, b.blue);
}

}  // namespace colorquant
