// The rows of 24-bit and 32-bit BMP files turned into Pixels, with a loader's rule applied in
// the same pass: one read of the file's bytes and one write of the picture's, near the speed
// of copying them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "image/pixel.h"
#include "image/pixel_rules.h"

namespace colorquant {

// count pixels of three bytes each (blue, green, red) from bgr into out. Reads exactly
// 3 * count bytes and writes exactly count Pixels, at any alignment. out may lie at or before
// bgr even where they overlap (a conversion in place, or one that packs rows closer together:
// every byte is read before a byte at its place or after it is written); no other overlap is
// allowed.
void convertBgr24(const uint8_t* bgr, size_t count, Pixel* out, PixelRule rule);

// count pixels of four bytes each (blue, green, red, and an unused byte) from bgrx into out.
// Reads exactly 4 * count bytes and writes exactly count Pixels, at any alignment. out may lie
// at or before bgrx, as for convertBgr24.
void convertBgrx32(const uint8_t* bgrx, size_t count, Pixel* out, PixelRule rule);

// The same conversions one pixel at a time, on every processor: the reference that the
// vectorized ones are checked against.
void convertBgr24Plain(const uint8_t* bgr, size_t count, Pixel* out, PixelRule rule);
void convertBgrx32Plain(const uint8_t* bgrx, size_t count, Pixel* out, PixelRule rule);

// The ways this build can convert rows; each gives the same bytes.
enum class RowConversion : uint8_t {
    plain,  // one pixel at a time
    sse2,   // sixteen pixels at a time with shifts and masks
    ssse3,  // sixteen pixels at a time with byte shuffles
    avx2,   // 24-bit rows 32 pixels at a time with shifts and masks, 32-bit rows' rule on 8 lanes
    avx512,  // 32-bit rows 16 pixels to a register, packed by one byte permute; 24-bit rows as avx2
};

// The ways this processor runs, plain first and the fastest last: the one convertBgr24 and
// convertBgrx32 use, save where another measured faster for a rule.
std::span<const RowConversion> availableRowConversions();

// The conversions above done one given way, which must be one of availableRowConversions().
void convertBgr24With(RowConversion way, const uint8_t* bgr, size_t count, Pixel* out, PixelRule rule);
void convertBgrx32With(RowConversion way, const uint8_t* bgrx, size_t count, Pixel* out, PixelRule rule);

}  // namespace colorquant
