// 16-bit samples as 8-bit values, shared by the formats that store them (PNG, TIFF).
#pragma once

#include <cstdint>

namespace colorquant {

// round(v * 255 / 65535), the nearest 8-bit value: v * 255 / 65535 is v / 257, and adding half
// of 257 before dividing rounds it. Truncating (v >> 8) darkens every sample a little.
inline unsigned eightBitOf16(unsigned v) { return (v + 128) / 257; }

// A 16-bit alpha as 8 bits: rounded like any sample, except that one whose high byte is 255 is
// opaque and one whose high byte is 0 transparent, as the readers that keep the high byte take
// them (libpng's strip to 8 bits, and the programs built on it). Rounded, 65280 to 65406 would
// be 254 here, a pixel every other program shows as opaque drawn partly see-through.
inline unsigned eightBitAlphaOf16(unsigned v) { return v >= 0xff00 ? 255 : v < 0x100 ? 0 : eightBitOf16(v); }

}  // namespace colorquant
