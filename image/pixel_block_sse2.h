// The loaders' rules on packed three-byte pixels with SSE2, sixteen pixels (48 bytes) at a
// time. Shared by the passes that write Pixels (the rule applied in place, the BMP row
// converters), so that every vectorized rule gives the same bytes. Only where SSE2 is
// available: x86-64 always has it.
#pragma once

#if defined(__SSE2__)

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "image/pixel_rules.h"

// A block holds whole pixels, so each of its three registers meets the pattern of channels at
// the same places in every block.
inline constexpr size_t kBlockPixels = 16;

inline __m128i loadBytes(const uint8_t* bytes) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)); }

inline void storeBytes(uint8_t* bytes, __m128i value) { _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes), value); }

// The lanes of register part (0 to 2) of a block that hold the channel-th byte of a pixel
// (0 the first, 2 the last): lane j holds byte 16 * part + j of the block.
template <int part, int channel>
inline __m128i channelLanes() {
    constexpr int phase = ((channel - part) % 3 + 3) % 3;
    if constexpr (phase == 0) return _mm_setr_epi8(-1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1);
    if constexpr (phase == 1) return _mm_setr_epi8(0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0);
    if constexpr (phase == 2) return _mm_setr_epi8(0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0);
}

// What green must lose to follow the reddening rule, lane by lane: green - blue where green is
// strictly greater than both red and blue, else zero.
inline __m128i reddeningDrop(__m128i green, __m128i red, __m128i blue) {
    // Above red, green - min(green, blue) is green - blue exactly when green is above blue too,
    // and zero otherwise. Not above red, saturating away 255 leaves zero.
    const __m128i notAboveRed = _mm_cmpeq_epi8(_mm_subs_epu8(green, red), _mm_setzero_si128());
    return _mm_subs_epu8(_mm_subs_epu8(green, blue), notAboveRed);
}

inline __m128i reduceBytes(__m128i value) { return _mm_and_si128(value, _mm_set1_epi8(static_cast<char>(0xC0))); }

// Lane j of the result holds the byte distance places after lane j of the register part at
// bytes. A second load is cheaper than shifting registers together, but the last register
// shifts its own lanes, so that nothing past the block is read: the lanes left empty are never
// used, as the block ends with a whole pixel.
template <int part, int distance>
inline __m128i bytesAhead(const uint8_t* bytes, __m128i own) {
    if constexpr (part == 2) return _mm_srli_si128(own, distance);
    else return loadBytes(bytes + distance);
}

// The same, distance places before; the first register shifts its own lanes.
template <int part, int distance>
inline __m128i bytesBehind(const uint8_t* bytes, __m128i own) {
    if constexpr (part == 0) return _mm_slli_si128(own, distance);
    else return loadBytes(bytes - distance);
}

// reddeningDrop for register part of a block at bytes (own: its 16 bytes as loaded). Green is
// the middle byte of each pixel, and blue lies on the side blueAhead says (true in red, green,
// blue order, false in the file's blue, green, red), red on the other. Only the green lanes
// mean anything.
template <int part, bool blueAhead>
inline __m128i reddeningDropAt(const uint8_t* bytes, __m128i own) {
    const __m128i ahead = bytesAhead<part, 1>(bytes, own);
    const __m128i behind = bytesBehind<part, 1>(bytes, own);
    return blueAhead ? reddeningDrop(own, behind, ahead) : reddeningDrop(own, ahead, behind);
}

// body(part) for the three registers of a block, each part a compile-time constant.
template <typename Body>
inline void forEachPart(Body body) {
    body(std::integral_constant<int, 0>{});
    body(std::integral_constant<int, 1>{});
    body(std::integral_constant<int, 2>{});
}

#endif

namespace colorquant {

}  // namespace colorquant
