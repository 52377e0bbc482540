// Sixteen packed pixels in three SSE2 registers, and the loaders' rules on them. Shared by the
// passes that write Pixels (the rule applied in place, the BMP row converters), so that every
// vectorized rule gives the same bytes. Only where SSE2 is available: x86-64 always has it.
#pragma once

#if defined(__SSE2__)

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "image/pixel_rules.h"

// 48 bytes: sixteen three-byte pixels, so that each block starts with a whole pixel and the
// three registers always meet the pattern of channels at the same places.
struct PixelBlock {
    __m128i part[3];
};

inline constexpr size_t kBlockPixels = 16;

inline PixelBlock loadPixelBlock(const uint8_t* bytes) {
    const auto* at = reinterpret_cast<const __m128i*>(bytes);
    return {{_mm_loadu_si128(at), _mm_loadu_si128(at + 1), _mm_loadu_si128(at + 2)}};
}

inline void storePixelBlock(uint8_t* bytes, const PixelBlock& block) {
    auto* at = reinterpret_cast<__m128i*>(bytes);
    _mm_storeu_si128(at, block.part[0]);
    _mm_storeu_si128(at + 1, block.part[1]);
    _mm_storeu_si128(at + 2, block.part[2]);
}

// The lanes of register part that hold the channel-th byte of a pixel (0 the first, 2 the last):
// lane j holds byte 16 * part + j of the block.
template <int part, int channel>
inline __m128i channelLanes() {
    constexpr int phase = ((channel - part) % 3 + 3) % 3;
    if constexpr (phase == 0) return _mm_setr_epi8(-1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1);
    if constexpr (phase == 1) return _mm_setr_epi8(0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0);
    if constexpr (phase == 2) return _mm_setr_epi8(0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0);
}

// Lane j of the result holds byte j + distance of the block (zero past its end).
template <int part, int distance>
inline __m128i bytesAhead(const PixelBlock& block) {
    const __m128i own = _mm_srli_si128(block.part[part], distance);
    if constexpr (part == 2) return own;
    else return _mm_or_si128(own, _mm_slli_si128(block.part[part + 1], 16 - distance));
}

// Lane j of the result holds byte j - distance of the block (zero before its start).
template <int part, int distance>
inline __m128i bytesBehind(const PixelBlock& block) {
    const __m128i own = _mm_slli_si128(block.part[part], distance);
    if constexpr (part == 0) return own;
    else return _mm_or_si128(own, _mm_srli_si128(block.part[part - 1], 16 - distance));
}

// Where mask is set the lane of chosen, elsewhere that of otherwise.
inline __m128i selectLanes(__m128i mask, __m128i chosen, __m128i otherwise) {
    return _mm_or_si128(_mm_and_si128(mask, chosen), _mm_andnot_si128(mask, otherwise));
}

// The lanes of mask where the unsigned byte of value is strictly greater than both others.
inline __m128i strictlyGreatest(__m128i mask, __m128i value, __m128i first, __m128i second) {
    // a - b saturates to zero exactly when a <= b.
    const __m128i smallerLead = _mm_min_epu8(_mm_subs_epu8(value, first), _mm_subs_epu8(value, second));
    return _mm_andnot_si128(_mm_cmpeq_epi8(smallerLead, _mm_setzero_si128()), mask);
}

// body(part) for the three registers, each part a compile-time constant.
template <typename Body>
inline void forEachPart(Body body) {
    body(std::integral_constant<int, 0>{});
    body(std::integral_constant<int, 1>{});
    body(std::integral_constant<int, 2>{});
}

// Turns blue, green, red pixels into red, green, blue ones: the first and last byte of each
// pixel change places.
inline PixelBlock swapFirstAndLastChannel(const PixelBlock& block) {
    PixelBlock swapped;
    forEachPart([&](auto partConstant) {
        constexpr int part = decltype(partConstant)::value;
        swapped.part[part] = _mm_or_si128(
            _mm_or_si128(_mm_and_si128(channelLanes<part, 0>(), bytesAhead<part, 2>(block)),
                         _mm_and_si128(channelLanes<part, 1>(), block.part[part])),
            _mm_and_si128(channelLanes<part, 2>(), bytesBehind<part, 2>(block)));
    });
    return swapped;
}

// The loader's rule on sixteen red, green, blue pixels; the same bytes as the scalar rule.
template <PixelRule rule>
inline PixelBlock applyRuleToBlock(const PixelBlock& block) {
    if constexpr (rule == PixelRule::copy) {
        return block;
    } else if constexpr (rule == PixelRule::reduce) {
        const __m128i levels = _mm_set1_epi8(static_cast<char>(0xC0));
        return {{_mm_and_si128(block.part[0], levels), _mm_and_si128(block.part[1], levels),
                 _mm_and_si128(block.part[2], levels)}};
    } else {
        // In each green lane, red is the byte behind and blue the byte ahead.
        PixelBlock reddened;
        forEachPart([&](auto partConstant) {
            constexpr int part = decltype(partConstant)::value;
            const __m128i own = block.part[part];
            const __m128i blue = bytesAhead<part, 1>(block);
            const __m128i red = bytesBehind<part, 1>(block);
            const __m128i replaced = strictlyGreatest(channelLanes<part, 1>(), own, red, blue);
            reddened.part[part] = selectLanes(replaced, blue, own);
        });
        return reddened;
    }
}

#endif
