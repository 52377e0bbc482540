// How many colors a palette may have: the mapping stores a palette index in a byte.
#pragma once

inline constexpr int kMinPaletteColors = 1;
inline constexpr int kMaxPaletteColors = 256;
