#include "image/png_write/row_filters.h"

#include <emmintrin.h>

#include <cstdlib>
#include <cstring>

namespace colorquant {

namespace {

// Sixteen bytes at a time: none of the filters looks at what it has already written, so the
// bytes of a row go side by side; Paeth's predictor is worked out in 16-bit lanes.
__m128i load16(const uint8_t* bytes) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)); }

__m128i absolute16(__m128i value) { return _mm_max_epi16(value, _mm_sub_epi16(_mm_setzero_si128(), value)); }

__m128i select(__m128i mask, __m128i whereSet, __m128i elsewhere) {
    return _mm_or_si128(_mm_and_si128(mask, whereSet), _mm_andnot_si128(mask, elsewhere));
}

__m128i paethLanes(__m128i left, __m128i above, __m128i aboveLeft) {
    const __m128i toLeft = absolute16(_mm_sub_epi16(above, aboveLeft));
    const __m128i toAbove = absolute16(_mm_sub_epi16(left, aboveLeft));
    const __m128i toAboveLeft = absolute16(_mm_sub_epi16(_mm_add_epi16(left, above), _mm_add_epi16(aboveLeft, aboveLeft)));
    const __m128i least = _mm_min_epi16(toAboveLeft, _mm_min_epi16(toLeft, toAbove));
    const __m128i predicted = select(_mm_cmpeq_epi16(toAbove, least), above, aboveLeft);
    return select(_mm_cmpeq_epi16(toLeft, least), left, predicted);
}

__m128i paethBytes(__m128i left, __m128i above, __m128i aboveLeft) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i low = paethLanes(_mm_unpacklo_epi8(left, zero), _mm_unpacklo_epi8(above, zero), _mm_unpacklo_epi8(aboveLeft, zero));
    const __m128i high = paethLanes(_mm_unpackhi_epi8(left, zero), _mm_unpackhi_epi8(above, zero), _mm_unpackhi_epi8(aboveLeft, zero));
    return _mm_packus_epi16(low, high);
}

// The floor of the mean, as PNG's average filter takes it (SSE2's own rounds up).
__m128i averageBytes(__m128i left, __m128i above) {
    return _mm_sub_epi8(_mm_avg_epu8(left, above), _mm_and_si128(_mm_xor_si128(left, above), _mm_set1_epi8(1)));
}

// The sum of each byte's distance from 0 read as a signed number.
uint64_t magnitudes(__m128i bytes) {
    const __m128i least = _mm_min_epu8(bytes, _mm_sub_epi8(_mm_setzero_si128(), bytes));
    const __m128i sums = _mm_sad_epu8(least, _mm_setzero_si128());
    return static_cast<uint64_t>(_mm_cvtsi128_si32(sums)) + static_cast<uint64_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
}

inline uint8_t paethPredictor(int left, int above, int aboveLeft) {
    const int toLeft = std::abs(above - aboveLeft);
    const int toAbove = std::abs(left - aboveLeft);
    const int toAboveLeft = std::abs(left + above - 2 * aboveLeft);
    if (toLeft <= toAbove && toLeft <= toAboveLeft) return static_cast<uint8_t>(left);
    return static_cast<uint8_t>(toAbove <= toAboveLeft ? above : aboveLeft);
}

// Byte i of the row under each filter, for the bytes before the vectors start and after they end.
uint8_t filteredByte(uint8_t filter, const uint8_t* row, const uint8_t* previous, size_t i, size_t pixelBytes) {
    const unsigned x = row[i];
    const unsigned left = i >= pixelBytes ? row[i - pixelBytes] : 0u;
    const unsigned above = previous != nullptr ? previous[i] : 0u;
    const unsigned aboveLeft = previous != nullptr && i >= pixelBytes ? previous[i - pixelBytes] : 0u;
    switch (filter) {
        case 1: return static_cast<uint8_t>(x - left);
        case 2: return static_cast<uint8_t>(x - above);
        case 3: return static_cast<uint8_t>(x - ((left + above) >> 1));
        case 4:
            return static_cast<uint8_t>(
                x - paethPredictor(static_cast<int>(left), static_cast<int>(above), static_cast<int>(aboveLeft)));
        default: return static_cast<uint8_t>(x);
    }
}

inline unsigned magnitude(uint8_t value) { return value < 128 ? value : 256u - value; }

}  // namespace

void filterRowAs(uint8_t filter, const uint8_t* row, const uint8_t* previous, size_t bytes, size_t pixelBytes,
                 uint8_t* out) {
    // Up and Paeth with no row above are sub and up against zeros: the bytes come out the same.
    out[0] = filter;
    uint8_t* filtered = out + 1;
    size_t i = 0;
    if (filter != 0 && previous != nullptr) {
        for (; i < pixelBytes && i < bytes; ++i) filtered[i] = filteredByte(filter, row, previous, i, pixelBytes);
        for (; i + 16 <= bytes; i += 16) {
            const __m128i x = load16(row + i), left = load16(row + i - pixelBytes), above = load16(previous + i);
            __m128i value;
            switch (filter) {
                case 1: value = _mm_sub_epi8(x, left); break;
                case 2: value = _mm_sub_epi8(x, above); break;
                case 3: value = _mm_sub_epi8(x, averageBytes(left, above)); break;
                default: value = _mm_sub_epi8(x, paethBytes(left, above, load16(previous + i - pixelBytes))); break;
            }
            _mm_storeu_si128(reinterpret_cast<__m128i*>(filtered + i), value);
        }
    }
    for (; i < bytes; ++i) filtered[i] = filteredByte(filter, row, previous, i, pixelBytes);
}

void filterRowAdaptively(const uint8_t* row, const uint8_t* previous, size_t bytes, size_t pixelBytes, uint8_t* out,
                         uint8_t*) {
    // Every filter's sum in one pass over the row, then only the least one written.
    uint64_t sums[5] = {};
    size_t i = 0;
    const auto addScalar = [&](size_t at) {
        for (uint8_t filter = 0; filter <= 4; ++filter) sums[filter] += magnitude(filteredByte(filter, row, previous, at, pixelBytes));
    };
    if (previous != nullptr) {
        for (; i < pixelBytes && i < bytes; ++i) addScalar(i);
        for (; i + 16 <= bytes; i += 16) {
            const __m128i x = load16(row + i), left = load16(row + i - pixelBytes), above = load16(previous + i);
            const __m128i aboveLeft = load16(previous + i - pixelBytes);
            sums[0] += magnitudes(x);
            sums[1] += magnitudes(_mm_sub_epi8(x, left));
            sums[2] += magnitudes(_mm_sub_epi8(x, above));
            sums[3] += magnitudes(_mm_sub_epi8(x, averageBytes(left, above)));
            sums[4] += magnitudes(_mm_sub_epi8(x, paethBytes(left, above, aboveLeft)));
        }
    }
    for (; i < bytes; ++i) addScalar(i);
    uint8_t best = 0;
    for (uint8_t filter = 1; filter <= 4; ++filter) {
        if (sums[filter] < sums[best]) best = filter;
    }
    filterRowAs(best, row, previous, bytes, pixelBytes, out);
}

}  // namespace colorquant
