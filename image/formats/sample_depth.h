// 16-bit samples as 8-bit values, shared by the formats that store them (PNG, TIFF).
#pragma once

#include <cstdint>

namespace colorquant {

// round(v * 255 / 65535), the nearest 8-bit value: v * 255 / 65535 is v / 257, and adding half
// of 257 before dividing rounds it. Truncating (v >> 8) darkens every sample a little.
inline unsigned eightBitOf16(unsigned v) { return (v + 128) / 257; }

}  // namespace colorquant
