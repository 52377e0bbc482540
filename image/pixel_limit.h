// The largest picture any loader accepts, whatever its format.
#pragma once

#include <cstdint>

namespace colorquant {

// Far above any photograph (16384 x 16384), low enough that the pixels of the largest
// accepted picture fit comfortably in memory.
inline constexpr uint64_t kMaxPixelCount = uint64_t{1} << 28;

}  // namespace colorquant
