// 16-bit samples as 8-bit values, shared by the formats that store them (PNG, TIFF).
#pragma once

#include <cstdint>

namespace colorquant {

// round(v * 255 / 65535), the nearest 8-bit value: v * 255 / 65535 is v / 257, and adding half
// of 257 before dividing rounds it. Truncating (v >> 8) darkens every sample a little.
inline unsigned eightBitOf16(unsigned v) { return (v + 128) / 257; }

// A 16-bit alpha as 8 bits: rounded, as colors are, except at the two ends, where a value whose
// high byte is 255 (or 0) is opaque (or transparent), as every reader that keeps the high byte
// alone sees it. Rounding 65,280 to 65,406 down to 254 would make an opaque pixel of those
// readers see-through here, and one of 129 to 255 would make a transparent one visible.
inline unsigned eightBitAlphaOf16(unsigned v) { return v >= 0xFF00u ? 255u : v < 0x100u ? 0u : eightBitOf16(v); }

}  // namespace colorquant
