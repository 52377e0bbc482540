#include "image/formats/png_unfilter.h"

#include <emmintrin.h>

#include <cstring>
#include <utility>

namespace colorquant {

namespace {

// A pixel's bytes in 16-bit lanes, loaded and stored exactly (nothing past the pixel), so that
// rows can be written where they lie in a picture. Sums are taken with 8-bit adds: the lanes'
// high bytes stay zero, and the low bytes wrap as PNG's arithmetic does.
// Odd sizes are put together from loads of 2 and 4 bytes in registers: a copy of 3 bytes into
// a wider variable goes through memory, and its reload waits on the narrow stores.
template <size_t kBytes>
__m128i loadPixel(const uint8_t* bytes) {
    uint64_t value = 0;
    if constexpr (kBytes == 3 || kBytes == 6) {
        constexpr size_t kLow = kBytes * 2 / 3;  // 2 of 3, 4 of 6
        uint32_t low = 0;
        std::memcpy(&low, bytes, kLow);
        uint16_t high = 0;
        std::memcpy(&high, bytes + kLow, kBytes - kLow);
        value = uint64_t{low} | uint64_t{high} << (8 * kLow);
    } else {
        std::memcpy(&value, bytes, kBytes);
    }
    return _mm_unpacklo_epi8(_mm_cvtsi64_si128(static_cast<long long>(value)), _mm_setzero_si128());
}

template <size_t kBytes>
void storePixel(uint8_t* bytes, __m128i lanes) {
    const auto value = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_packus_epi16(lanes, lanes)));
    if constexpr (kBytes == 3 || kBytes == 6) {
        constexpr size_t kLow = kBytes * 2 / 3;
        const auto low = static_cast<uint32_t>(value);
        std::memcpy(bytes, &low, kLow);
        const auto high = static_cast<uint16_t>(value >> (8 * kLow));
        std::memcpy(bytes + kLow, &high, kBytes - kLow);
    } else {
        std::memcpy(bytes, &value, kBytes);
    }
}

// PNG's Paeth predictor of a pixel from its left, above and above-left neighbours. Only left
// comes late (from the pixel just made): the terms of above and aboveLeft alone are formed
// beside it, so that the chain from one pixel to the next is a few steps long.
inline __m128i paethOf(__m128i left, __m128i above, __m128i aboveLeft) {
    const __m128i twiceAboveLeft = _mm_add_epi16(aboveLeft, aboveLeft);
    const __m128i toAbove = _mm_sub_epi16(above, twiceAboveLeft);        // above - 2 aboveLeft
    const __m128i fromAbove = _mm_sub_epi16(twiceAboveLeft, above);
    const __m128i byLeft = _mm_max_epi16(_mm_sub_epi16(above, aboveLeft), _mm_sub_epi16(aboveLeft, above));
    const __m128i byAbove = _mm_max_epi16(_mm_sub_epi16(left, aboveLeft), _mm_sub_epi16(aboveLeft, left));
    const __m128i byAboveLeft = _mm_max_epi16(_mm_add_epi16(left, toAbove), _mm_sub_epi16(fromAbove, left));
    // Left unless its distance is beaten; then above unless aboveLeft's is smaller still.
    const __m128i notLeft = _mm_cmpgt_epi16(byLeft, _mm_min_epi16(byAbove, byAboveLeft));
    const __m128i aboveLeftWins = _mm_cmpgt_epi16(byAbove, byAboveLeft);
    const __m128i other = _mm_xor_si128(above, _mm_and_si128(_mm_xor_si128(above, aboveLeft), aboveLeftWins));
    return _mm_or_si128(_mm_and_si128(notLeft, other), _mm_andnot_si128(notLeft, left));
}

// The pixel before begin in a row, or nothing at the row's start.
template <size_t kBytes>
__m128i before(const uint8_t* row, size_t begin) {
    return begin == 0 ? _mm_setzero_si128() : loadPixel<kBytes>(row + begin - kBytes);
}

// One row whose filter takes the pixel to the left (left, average, Paeth), a pixel at a time.
// above is null for the picture's top row: Paeth is then the left filter, average half of it.
template <size_t kBytes>
void unfilterAlongRow(uint8_t filter, const uint8_t* raw, const uint8_t* above, uint8_t* out, size_t begin, size_t end) {
    __m128i left = before<kBytes>(out, begin);
    if (filter == 1 || (filter == 4 && above == nullptr)) {
        for (size_t i = begin; i < end; i += kBytes) {
            left = _mm_add_epi8(loadPixel<kBytes>(raw + i), left);
            storePixel<kBytes>(out + i, left);
        }
    } else if (filter == 3) {
        for (size_t i = begin; i < end; i += kBytes) {
            const __m128i up = above != nullptr ? loadPixel<kBytes>(above + i) : _mm_setzero_si128();
            left = _mm_add_epi8(loadPixel<kBytes>(raw + i), _mm_srli_epi16(_mm_add_epi16(left, up), 1));
            storePixel<kBytes>(out + i, left);
        }
    } else {
        __m128i aboveLeft = before<kBytes>(above, begin);
        for (size_t i = begin; i < end; i += kBytes) {
            const __m128i up = loadPixel<kBytes>(above + i);
            left = _mm_add_epi8(loadPixel<kBytes>(raw + i), paethOf(left, up, aboveLeft));
            storePixel<kBytes>(out + i, left);
            aboveLeft = up;
        }
    }
}

// kRows rows of the Paeth filter side by side, each a pixel behind the row above: row r makes
// pixel k - r at step k, from the row above's last two pixels, still in registers. Rows are
// stepped from the bottom, so that each reads the values of the row above before it moves on.
// The rows' state is indexed by constants only (the steps are spelled out by the fold), so that
// it stays in registers.
template <size_t kBytes, size_t kRows>
struct PaethSideBySide {
    const uint8_t* const* raw;
    uint8_t* const* out;
    const uint8_t* above;
    __m128i current[kRows];
    __m128i last[kRows];
    __m128i aboveLeft;

    // Row r's pixel at byte at.
    template <size_t r>
    [[gnu::always_inline]] void step(size_t at) {
        __m128i up, upLeft;
        if constexpr (r == 0) {
            up = loadPixel<kBytes>(above + at);
            upLeft = aboveLeft;
            aboveLeft = up;
        } else {
            up = current[r - 1];
            upLeft = last[r - 1];
        }
        const __m128i value = _mm_add_epi8(loadPixel<kBytes>(raw[r] + at), paethOf(current[r], up, upLeft));
        storePixel<kBytes>(out[r] + at, value);
        last[r] = current[r];
        current[r] = value;
    }

    // Step k for every row that has a pixel there, pixels in all.
    template <size_t... r>
    [[gnu::always_inline]] void stepEdge(size_t k, size_t begin, size_t pixels, std::index_sequence<r...>) {
        ((k >= kRows - 1 - r && k - (kRows - 1 - r) < pixels ? step<kRows - 1 - r>(begin + (k - (kRows - 1 - r)) * kBytes)
                                                             : void()),
         ...);
    }

    template <size_t... r>
    [[gnu::always_inline]] void stepAll(size_t k, size_t begin, std::index_sequence<r...>) {
        (step<kRows - 1 - r>(begin + (k - (kRows - 1 - r)) * kBytes), ...);
    }

    void run(size_t begin, size_t end) {
        const size_t pixels = (end - begin) / kBytes;
        constexpr auto rows = std::make_index_sequence<kRows>();
        size_t k = 0;
        for (; k < kRows - 1; ++k) stepEdge(k, begin, pixels, rows);
        for (; k < pixels; ++k) stepAll(k, begin, rows);
        for (; k < pixels + kRows - 1; ++k) stepEdge(k, begin, pixels, rows);
    }
};

template <size_t kBytes, size_t kRows>
void unpaethRows(const uint8_t* const* raw, uint8_t* const* out, const uint8_t* above, size_t begin, size_t end) {
    PaethSideBySide<kBytes, kRows> rows{raw, out, above, {}, {}, before<kBytes>(above, begin)};
    for (size_t r = 0; r < kRows; ++r) {
        rows.current[r] = before<kBytes>(out[r], begin);
        rows.last[r] = _mm_setzero_si128();
    }
    rows.run(begin, end);
}

// Filters that do not look left: a byte at a time, which the compiler widens.
void unfilterAcross(uint8_t filter, const uint8_t* raw, const uint8_t* above, uint8_t* out, size_t begin, size_t end) {
    if (filter == 0 || above == nullptr) {
        if (out != raw) std::memmove(out + begin, raw + begin, end - begin);
        return;
    }
    size_t i = begin;
    for (; i + 16 <= end; i += 16) {
        const __m128i sum = _mm_add_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(raw + i)),
                                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(above + i)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), sum);
    }
    for (; i < end; ++i) out[i] = static_cast<uint8_t>(raw[i] + above[i]);
}

// Rows side by side: enough to cover the latency of a pixel's Paeth step, few enough to keep
// every row's last two pixels in registers.
constexpr size_t kSideBySide = 3;
static_assert(kSideBySide >= 2 && kSideBySide <= 4);

template <size_t kBytes>
void unfilterBlock(const PngRowBlock& block, size_t begin, size_t end) {
    const uint8_t* above = block.previous;
    for (size_t r = 0; r < block.rows;) {
        const uint8_t filter = block.filters[r];
        const uint8_t* raw = block.raw + static_cast<ptrdiff_t>(r) * block.rawStride;
        uint8_t* out = block.out + static_cast<ptrdiff_t>(r) * block.outStride;
        size_t together = 1;
        if (filter == 4 && above != nullptr) {
            while (together < kSideBySide && r + together < block.rows && block.filters[r + together] == 4) ++together;
        }
        if (together > 1) {
            const uint8_t* raws[kSideBySide];
            uint8_t* outs[kSideBySide];
            for (size_t i = 0; i < together; ++i) {
                raws[i] = raw + static_cast<ptrdiff_t>(i) * block.rawStride;
                outs[i] = out + static_cast<ptrdiff_t>(i) * block.outStride;
            }
            switch (together) {
                case 2: unpaethRows<kBytes, 2>(raws, outs, above, begin, end); break;
                case 3: unpaethRows<kBytes, 3>(raws, outs, above, begin, end); break;
                default: unpaethRows<kBytes, 4>(raws, outs, above, begin, end); break;
            }
        } else if (filter == 0 || filter == 2) {
            unfilterAcross(filter, raw, above, out, begin, end);
        } else {
            unfilterAlongRow<kBytes>(filter, raw, above, out, begin, end);
        }
        r += together;
        above = block.out + static_cast<ptrdiff_t>(r - 1) * block.outStride;
    }
}

}  // namespace

void unfilterPngRows(const PngRowBlock& block, size_t begin, size_t end, size_t pixelBytes) {
    switch (pixelBytes) {
        case 1: unfilterBlock<1>(block, begin, end); break;
        case 2: unfilterBlock<2>(block, begin, end); break;
        case 3: unfilterBlock<3>(block, begin, end); break;
        case 4: unfilterBlock<4>(block, begin, end); break;
        case 6: unfilterBlock<6>(block, begin, end); break;
        default: unfilterBlock<8>(block, begin, end); break;
    }
}

}  // namespace colorquant
