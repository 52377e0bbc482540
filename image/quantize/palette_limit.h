// How many colors a palette may have: the mapping stores a palette index in a byte.
#pragma once

#include <cstddef>

namespace colorquant {

inline constexpr int kMinPaletteColors = 1;
inline constexpr int kMaxPaletteColors = 256;
// Past this many colors, palette colors crowd where the picture's colors do: each trade between
// clusters moves less of the error, and the clusters settle on finer points.
inline constexpr size_t kManyPaletteColors = 64;

}  // namespace colorquant
