#include "image/bmp/bgr_rows.h"

#include <type_traits>
#include <vector>

#include "image/pixel_block_sse2.h"

#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#include <tmmintrin.h>
#endif

namespace colorquant {

namespace {

// bytesPerPixel is 3 or 4: blue, green, red and perhaps a byte that is dropped. Each pixel is
// read whole before its Pixel is written, so that a conversion in place is sound.
template <size_t bytesPerPixel, PixelRule rule>
void convertOneByOne(const uint8_t* in, size_t count, Pixel* out) {
    for (size_t i = 0; i < count; ++i, in += bytesPerPixel) {
        out[i] = applyPixelRule(Pixel(in[0], in[1], in[2]), rule);
    }
}

// body(rule as a compile-time constant), so that each loop is built for one rule.
template <typename Body>
void withRule(PixelRule rule, Body body) {
    switch (rule) {
        case PixelRule::copy: return body(std::integral_constant<PixelRule, PixelRule::copy>{});
        case PixelRule::reduce: return body(std::integral_constant<PixelRule, PixelRule::reduce>{});
        case PixelRule::redden: return body(std::integral_constant<PixelRule, PixelRule::redden>{});
    }
}

#if defined(__SSE2__)

// Register part of a block of the file's blue, green, red bytes as red, green, blue, with the
// rule applied.
template <PixelRule rule, int part>
inline __m128i convertBgr24Part(const uint8_t* bytes) {
    const __m128i own = loadBytes(bytes);
    // Green stays where it is; in the file's order blue is the byte behind it.
    __m128i green = own;
    if constexpr (rule == PixelRule::redden) green = _mm_sub_epi8(own, reddeningDropAt<part, false>(bytes, own));
    const __m128i swapped =
        _mm_or_si128(_mm_or_si128(_mm_and_si128(channelLanes<part, 0>(), bytesAhead<part, 2>(bytes, own)),
                                  _mm_and_si128(channelLanes<part, 1>(), green)),
                     _mm_and_si128(channelLanes<part, 2>(), bytesBehind<part, 2>(bytes, own)));
    if constexpr (rule == PixelRule::reduce) return reduceBytes(swapped);
    else return swapped;
}

template <PixelRule rule>
void convertBgr24Sse2(const uint8_t* bgr, size_t count, Pixel* out) {
    auto* bytes = reinterpret_cast<uint8_t*>(out);
    size_t done = 0;
    for (; done + kBlockPixels <= count; done += kBlockPixels) {
        // Every load of the block before its first store, for a conversion in place.
        const uint8_t* from = bgr + 3 * done;
        const __m128i part0 = convertBgr24Part<rule, 0>(from);
        const __m128i part1 = convertBgr24Part<rule, 1>(from + 16);
        const __m128i part2 = convertBgr24Part<rule, 2>(from + 32);
        uint8_t* to = bytes + 3 * done;
        storeBytes(to, part0);
        storeBytes(to + 16, part1);
        storeBytes(to + 32, part2);
    }
    convertOneByOne<3, rule>(bgr + 3 * done, count - done, out + done);
}

// Four pixels of blue, green, red, unused in the 32-bit lanes of v, as red, green, blue, zero.
inline __m128i bgrxToRgb0(__m128i v) {
    const __m128i red = _mm_and_si128(_mm_srli_epi32(v, 16), _mm_set1_epi32(0xFF));
    const __m128i green = _mm_and_si128(v, _mm_set1_epi32(0xFF00));
    const __m128i blue = _mm_and_si128(_mm_slli_epi32(v, 16), _mm_set1_epi32(0xFF0000));
    return _mm_or_si128(_mm_or_si128(red, green), blue);
}

// The rule on four red, green, blue, zero lanes.
template <PixelRule rule>
inline __m128i applyRuleToLanes(__m128i v) {
    if constexpr (rule == PixelRule::copy) {
        return v;
    } else if constexpr (rule == PixelRule::reduce) {
        return reduceBytes(v);
    } else {
        // Red and blue moved onto the green byte of each lane.
        const __m128i drop = reddeningDrop(v, _mm_slli_epi32(v, 8), _mm_srli_epi32(v, 8));
        return _mm_sub_epi8(v, _mm_and_si128(drop, _mm_set1_epi32(0xFF00)));
    }
}

// Four red, green, blue, zero lanes packed into the first 12 bytes; the last four are zero.
inline __m128i packRgb0(__m128i v) {
    // In each half, the second pixel moves down onto the first's zero byte.
    const __m128i halves = _mm_or_si128(_mm_and_si128(v, _mm_set1_epi64x(0xFFFFFF)),
                                        _mm_and_si128(_mm_srli_epi64(v, 8), _mm_set1_epi64x(0xFFFFFF000000)));
    // Then the upper half's six bytes follow the lower half's.
    return _mm_or_si128(_mm_move_epi64(halves), _mm_slli_si128(_mm_srli_si128(halves, 8), 6));
}

template <PixelRule rule>
void convertBgrx32Sse2(const uint8_t* bgrx, size_t count, Pixel* out) {
    auto* bytes = reinterpret_cast<uint8_t*>(out);
    size_t done = 0;
    for (; done + kBlockPixels <= count; done += kBlockPixels) {
        // All 64 bytes are read before the 48 are written: a conversion in place only
        // writes over bytes already read.
        const auto* in = reinterpret_cast<const __m128i*>(bgrx + 4 * done);
        __m128i packed[4];
        for (int i = 0; i < 4; ++i) packed[i] = packRgb0(applyRuleToLanes<rule>(bgrxToRgb0(_mm_loadu_si128(in + i))));
        uint8_t* to = bytes + 3 * done;
        storeBytes(to, _mm_or_si128(packed[0], _mm_slli_si128(packed[1], 12)));
        storeBytes(to + 16, _mm_or_si128(_mm_srli_si128(packed[1], 4), _mm_slli_si128(packed[2], 8)));
        storeBytes(to + 32, _mm_or_si128(_mm_srli_si128(packed[2], 8), _mm_slli_si128(packed[3], 4)));
    }
    convertOneByOne<4, rule>(bgrx + 4 * done, count - done, out + done);
}

#endif

#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
#define COLORQUANT_ROWS_SSSE3 1

// With SSSE3's byte shuffle, four pixels at a time sit in the 32-bit lanes of a register as
// blue, green, red and a byte that does not count, the rule works on those lanes, and four such
// registers are shuffled into the 48 bytes of sixteen Pixels. The dropped fourth byte of 32-bit
// rows and the reversed order of the channels cost nothing beyond the shuffles. Built for SSSE3
// alone and run only where the processor has it.

// Shuffle controls: lane j of the result takes byte control[j] of the register, or zero where
// control[j] is negative.
struct ShuffleControls {
    // [output register][lane register]: the part of output register k (bytes 16k to 16k + 15 of
    // the block's Pixels) that comes from the pixels of lane register r (pixels 4r to 4r + 3).
    int8_t pack[3][4][16];
    // [lane register]: the 24-bit pixels of a 16-byte load into lanes. The first three loads
    // start at their first pixel, the last at 4 bytes before it, so that no load reaches past
    // the block.
    int8_t spread[4][16];
    // Blue, green, red, unused lanes with each green byte replaced by its blue.
    int8_t blueOnGreen[16];
};

constexpr ShuffleControls makeShuffleControls() {
    ShuffleControls controls{};
    for (int k = 0; k < 3; ++k) {
        for (int r = 0; r < 4; ++r) {
            for (int j = 0; j < 16; ++j) {
                const int byte = 16 * k + j;
                const int pixel = byte / 3;
                const int channel = byte % 3;  // in the Pixel: red, green, blue
                // In a lane: blue, green, red, as in the file.
                controls.pack[k][r][j] = static_cast<int8_t>(pixel / 4 == r ? 4 * (pixel % 4) + 2 - channel : -1);
            }
        }
    }
    for (int r = 0; r < 4; ++r) {
        const int start = r == 3 ? 4 : 0;
        for (int j = 0; j < 16; ++j) {
            controls.spread[r][j] = static_cast<int8_t>(j % 4 == 3 ? -1 : start + 3 * (j / 4) + j % 4);
        }
    }
    for (int j = 0; j < 16; ++j) controls.blueOnGreen[j] = static_cast<int8_t>(j % 4 == 1 ? j - 1 : j);
    return controls;
}

alignas(16) constexpr ShuffleControls kShuffles = makeShuffleControls();

__attribute__((target("ssse3"))) inline __m128i shuffleBytes(__m128i value, const int8_t (&control)[16]) {
    return _mm_shuffle_epi8(value, _mm_load_si128(reinterpret_cast<const __m128i*>(control)));
}

// The rule on four blue, green, red, unused lanes; the unused byte may change.
template <PixelRule rule>
__attribute__((target("ssse3"))) inline __m128i applyRuleToBgrxLanes(__m128i v) {
    if constexpr (rule == PixelRule::copy) {
        return v;
    } else if constexpr (rule == PixelRule::reduce) {
        return reduceBytes(v);
    } else {
        // Above red, green becomes min(green, blue), which is blue exactly when green is above
        // blue too; not above red, min(green, 255) keeps it. Red comes onto the green byte by a
        // shift, blue by a shuffle that leaves every other byte on itself, so that the minimum
        // keeps them as they were.
        const __m128i notAboveRed = _mm_cmpeq_epi8(_mm_subs_epu8(v, _mm_srli_epi32(v, 8)), _mm_setzero_si128());
        const __m128i blueOnGreen = shuffleBytes(v, kShuffles.blueOnGreen);
        return _mm_min_epu8(v, _mm_or_si128(blueOnGreen, notAboveRed));
    }
}

// Sixteen pixels in four lane registers stored as 48 bytes of Pixels.
__attribute__((target("ssse3"))) inline void packLanes(const __m128i (&lanes)[4], uint8_t* to) {
    for (int k = 0; k < 3; ++k) {
        const __m128i low = shuffleBytes(lanes[k], kShuffles.pack[k][k]);
        storeBytes(to + 16 * k, _mm_or_si128(low, shuffleBytes(lanes[k + 1], kShuffles.pack[k][k + 1])));
    }
}

// The same with the rule applied first.
template <PixelRule rule>
__attribute__((target("ssse3"))) inline void storeLanes(const __m128i (&lanes)[4], uint8_t* to) {
    const __m128i ruled[4] = {applyRuleToBgrxLanes<rule>(lanes[0]), applyRuleToBgrxLanes<rule>(lanes[1]),
                              applyRuleToBgrxLanes<rule>(lanes[2]), applyRuleToBgrxLanes<rule>(lanes[3])};
    packLanes(ruled, to);
}

template <PixelRule rule>
__attribute__((target("ssse3"))) void convertBgr24Ssse3(const uint8_t* bgr, size_t count, Pixel* out) {
    auto* bytes = reinterpret_cast<uint8_t*>(out);
    size_t done = 0;
    for (; done + kBlockPixels <= count; done += kBlockPixels) {
        // Every load of the block before its first store, for a conversion in place.
        const uint8_t* from = bgr + 3 * done;
        const __m128i lanes[4] = {
            shuffleBytes(loadBytes(from), kShuffles.spread[0]),
            shuffleBytes(loadBytes(from + 12), kShuffles.spread[1]),
            shuffleBytes(loadBytes(from + 24), kShuffles.spread[2]),
            shuffleBytes(loadBytes(from + 32), kShuffles.spread[3]),
        };
        storeLanes<rule>(lanes, bytes + 3 * done);
    }
    convertOneByOne<3, rule>(bgr + 3 * done, count - done, out + done);
}

template <PixelRule rule>
__attribute__((target("ssse3"))) void convertBgrx32Ssse3(const uint8_t* bgrx, size_t count, Pixel* out) {
    auto* bytes = reinterpret_cast<uint8_t*>(out);
    size_t done = 0;
    for (; done + kBlockPixels <= count; done += kBlockPixels) {
        const uint8_t* from = bgrx + 4 * done;
        const __m128i lanes[4] = {loadBytes(from), loadBytes(from + 16), loadBytes(from + 32), loadBytes(from + 48)};
        storeLanes<rule>(lanes, bytes + 3 * done);
    }
    convertOneByOne<4, rule>(bgrx + 4 * done, count - done, out + done);
}

#define COLORQUANT_ROWS_AVX2 1

// The shifts-and-masks pass over 24-bit rows in 32-byte registers, for processors with AVX2:
// blocks of 32 pixels (96 bytes, three registers), the same steps as convertBgr24Sse2.

// The lanes of register part of a 96-byte block that hold the channel-th byte of a pixel.
struct WideChannelLanes {
    int8_t lanes[3][3][32];  // [part][channel][lane]
};

constexpr WideChannelLanes makeWideChannelLanes() {
    WideChannelLanes table{};
    for (int part = 0; part < 3; ++part) {
        for (int channel = 0; channel < 3; ++channel) {
            for (int j = 0; j < 32; ++j) table.lanes[part][channel][j] = static_cast<int8_t>((32 * part + j) % 3 == channel ? -1 : 0);
        }
    }
    return table;
}

alignas(32) constexpr WideChannelLanes kWideLanes = makeWideChannelLanes();

template <int part, int channel>
__attribute__((target("avx2"))) inline __m256i wideChannelLanes() {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(kWideLanes.lanes[part][channel]));
}

__attribute__((target("avx2"))) inline __m256i loadWide(const uint8_t* bytes) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
}

// As bytesAhead and bytesBehind, over 32 lanes: the last register's lanes ahead and the
// first's behind are shifted across its two halves, so that nothing outside the block is read.
template <int part, int distance>
__attribute__((target("avx2"))) inline __m256i wideAhead(const uint8_t* bytes, __m256i own) {
    if constexpr (part == 2) return _mm256_alignr_epi8(_mm256_permute2x128_si256(own, own, 0x81), own, distance);
    else return loadWide(bytes + distance);
}

template <int part, int distance>
__attribute__((target("avx2"))) inline __m256i wideBehind(const uint8_t* bytes, __m256i own) {
    if constexpr (part == 0) return _mm256_alignr_epi8(own, _mm256_permute2x128_si256(own, own, 0x08), 16 - distance);
    else return loadWide(bytes - distance);
}

template <PixelRule rule, int part>
__attribute__((target("avx2"))) inline __m256i convertBgr24WidePart(const uint8_t* bytes) {
    const __m256i own = loadWide(bytes);
    __m256i green = own;
    if constexpr (rule == PixelRule::redden) {
        // Red is the byte ahead of green in the file, blue the one behind. Above red, green
        // becomes min(green, blue), which is blue exactly when green is above blue too; not
        // above red, min(green, 255) keeps it.
        const __m256i red = wideAhead<part, 1>(bytes, own);
        const __m256i blue = wideBehind<part, 1>(bytes, own);
        const __m256i notAboveRed = _mm256_cmpeq_epi8(_mm256_subs_epu8(own, red), _mm256_setzero_si256());
        green = _mm256_min_epu8(own, _mm256_or_si256(blue, notAboveRed));
    }
    const __m256i swapped = _mm256_or_si256(
        _mm256_or_si256(_mm256_and_si256(wideChannelLanes<part, 0>(), wideAhead<part, 2>(bytes, own)),
                        _mm256_and_si256(wideChannelLanes<part, 1>(), green)),
        _mm256_and_si256(wideChannelLanes<part, 2>(), wideBehind<part, 2>(bytes, own)));
    if constexpr (rule == PixelRule::reduce) return _mm256_and_si256(swapped, _mm256_set1_epi8(static_cast<char>(0xC0)));
    else return swapped;
}

constexpr size_t kWideBlockPixels = 32;

// applyRuleToBgrxLanes on eight lanes.
template <PixelRule rule>
__attribute__((target("avx2"))) inline __m256i applyRuleToWideBgrxLanes(__m256i v) {
    if constexpr (rule == PixelRule::copy) {
        return v;
    } else if constexpr (rule == PixelRule::reduce) {
        return _mm256_and_si256(v, _mm256_set1_epi8(static_cast<char>(0xC0)));
    } else {
        const __m256i red = _mm256_srli_epi32(v, 8);
        const __m256i notAboveRed = _mm256_cmpeq_epi8(_mm256_subs_epu8(v, red), _mm256_setzero_si256());
        const __m256i control = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(kShuffles.blueOnGreen)));
        return _mm256_min_epu8(v, _mm256_or_si256(_mm256_shuffle_epi8(v, control), notAboveRed));
    }
}

// 32-bit rows: the rule on eight lanes at a time, the shuffles as convertBgrx32Ssse3 does them.
template <PixelRule rule>
__attribute__((target("avx2"))) void convertBgrx32Avx2(const uint8_t* bgrx, size_t count, Pixel* out) {
    auto* bytes = reinterpret_cast<uint8_t*>(out);
    size_t done = 0;
    for (; done + kBlockPixels <= count; done += kBlockPixels) {
        const uint8_t* from = bgrx + 4 * done;
        const __m256i low = applyRuleToWideBgrxLanes<rule>(loadWide(from));
        const __m256i high = applyRuleToWideBgrxLanes<rule>(loadWide(from + 32));
        const __m128i lanes[4] = {_mm256_castsi256_si128(low), _mm256_extracti128_si256(low, 1),
                                  _mm256_castsi256_si128(high), _mm256_extracti128_si256(high, 1)};
        packLanes(lanes, bytes + 3 * done);
    }
    _mm256_zeroupper();
    convertOneByOne<4, rule>(bgrx + 4 * done, count - done, out + done);
}

#define COLORQUANT_ROWS_AVX512 1

// 32-bit rows on processors with AVX-512's byte instructions and its byte permute (VBMI):
// sixteen pixels in one 64-byte register, the rule on its lanes with a mask register for
// reddening, and a single permute that packs them into 48 bytes of Pixels, stored under a mask
// so that nothing past them is written.
struct WidePack {
    int8_t control[64];  // byte j of the packed Pixels comes from this byte of the lanes
};

constexpr WidePack makeWidePack() {
    WidePack pack{};
    for (int j = 0; j < 48; ++j) pack.control[j] = static_cast<int8_t>(4 * (j / 3) + 2 - j % 3);
    return pack;
}

alignas(64) constexpr WidePack kWidePack = makeWidePack();

template <PixelRule rule>
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline __m512i applyRuleToWidestBgrxLanes(__m512i v) {
    if constexpr (rule == PixelRule::copy) {
        return v;
    } else if constexpr (rule == PixelRule::reduce) {
        return _mm512_and_si512(v, _mm512_set1_epi8(static_cast<char>(0xC0)));
    } else {
        // Only green bytes above red take min(green, blue): red and blue are the bytes beside
        // them, shifted onto them. (Byte shifts: the compiler's element shifts warn of an
        // unset register they never read.)
        constexpr __mmask64 kGreenBytes = 0x2222222222222222;
        const __mmask64 aboveRed = _mm512_mask_cmpgt_epu8_mask(kGreenBytes, v, _mm512_bsrli_epi128(v, 1));
        return _mm512_mask_min_epu8(v, aboveRed, v, _mm512_bslli_epi128(v, 1));
    }
}

template <PixelRule rule>
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void convertBgrx32Avx512(const uint8_t* bgrx, size_t count,
                                                                                  Pixel* out) {
    auto* bytes = reinterpret_cast<uint8_t*>(out);
    const __m512i pack = _mm512_load_si512(kWidePack.control);
    constexpr __mmask64 kPixelBytes = (uint64_t{1} << 48) - 1;
    size_t done = 0;
    for (; done + kBlockPixels <= count; done += kBlockPixels) {
        const __m512i lanes = applyRuleToWidestBgrxLanes<rule>(_mm512_loadu_si512(bgrx + 4 * done));
        _mm512_mask_storeu_epi8(bytes + 3 * done, kPixelBytes, _mm512_maskz_permutexvar_epi8(kPixelBytes, pack, lanes));
    }
    _mm256_zeroupper();
    convertOneByOne<4, rule>(bgrx + 4 * done, count - done, out + done);
}

template <PixelRule rule>
__attribute__((target("avx2"))) void convertBgr24Avx2(const uint8_t* bgr, size_t count, Pixel* out) {
    auto* bytes = reinterpret_cast<uint8_t*>(out);
    size_t done = 0;
    for (; done + kWideBlockPixels <= count; done += kWideBlockPixels) {
        const uint8_t* from = bgr + 3 * done;
        const __m256i part0 = convertBgr24WidePart<rule, 0>(from);
        const __m256i part1 = convertBgr24WidePart<rule, 1>(from + 32);
        const __m256i part2 = convertBgr24WidePart<rule, 2>(from + 64);
        uint8_t* to = bytes + 3 * done;
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), part0);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + 32), part1);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + 64), part2);
    }
    // The SSE2 code of the rest runs several times slower with the upper halves of the
    // registers in use (the compiler leaves them so before this tail call).
    _mm256_zeroupper();
    convertBgr24Sse2<rule>(bgr + 3 * done, count - done, out + done);
}

#endif

}  // namespace

void convertBgr24Plain(const uint8_t* bgr, size_t count, Pixel* out, PixelRule rule) {
    withRule(rule, [&](auto constant) { convertOneByOne<3, constant.value>(bgr, count, out); });
}

void convertBgrx32Plain(const uint8_t* bgrx, size_t count, Pixel* out, PixelRule rule) {
    withRule(rule, [&](auto constant) { convertOneByOne<4, constant.value>(bgrx, count, out); });
}

std::span<const RowConversion> availableRowConversions() {
    static const std::vector<RowConversion> available = [] {
        std::vector<RowConversion> ways = {RowConversion::plain};
#if defined(__SSE2__)
        ways.push_back(RowConversion::sse2);
#endif
#if defined(COLORQUANT_ROWS_SSSE3)
        __builtin_cpu_init();
        if (__builtin_cpu_supports("ssse3")) ways.push_back(RowConversion::ssse3);
#endif
#if defined(COLORQUANT_ROWS_AVX2)
        if (__builtin_cpu_supports("avx2")) ways.push_back(RowConversion::avx2);
#endif
#if defined(COLORQUANT_ROWS_AVX512)
        if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512bw") &&
            __builtin_cpu_supports("avx512vbmi")) {
            ways.push_back(RowConversion::avx512);
        }
#endif
        return ways;
    }();
    return available;
}

void convertBgr24With(RowConversion way, const uint8_t* bgr, size_t count, Pixel* out, PixelRule rule) {
    withRule(rule, [&](auto constant) {
        switch (way) {
#if defined(COLORQUANT_ROWS_SSSE3)
            case RowConversion::ssse3: return convertBgr24Ssse3<constant.value>(bgr, count, out);
#endif
#if defined(COLORQUANT_ROWS_AVX2)
            // 64-byte registers gave 24-bit rows nothing the 32-byte ones do not.
            case RowConversion::avx512:
            case RowConversion::avx2: return convertBgr24Avx2<constant.value>(bgr, count, out);
#endif
#if defined(__SSE2__)
            case RowConversion::sse2: return convertBgr24Sse2<constant.value>(bgr, count, out);
#endif
            default: return convertOneByOne<3, constant.value>(bgr, count, out);
        }
    });
}

void convertBgrx32With(RowConversion way, const uint8_t* bgrx, size_t count, Pixel* out, PixelRule rule) {
    withRule(rule, [&](auto constant) {
        switch (way) {
#if defined(COLORQUANT_ROWS_SSSE3)
            case RowConversion::avx512: return convertBgrx32Avx512<constant.value>(bgrx, count, out);
            case RowConversion::avx2: return convertBgrx32Avx2<constant.value>(bgrx, count, out);
            case RowConversion::ssse3: return convertBgrx32Ssse3<constant.value>(bgrx, count, out);
#endif
#if defined(__SSE2__)
            case RowConversion::sse2: return convertBgrx32Sse2<constant.value>(bgrx, count, out);
#endif
            default: return convertOneByOne<4, constant.value>(bgrx, count, out);
        }
    });
}

namespace {

RowConversion fastestRowConversion() {
    static const RowConversion fastest = availableRowConversions().back();
    return fastest;
}

// Without AVX2, 24-bit rows are reddened with shifts and masks, which measured faster there
// than the shuffles' lanes (19 against 16 GB/s in cache): each pixel's neighbours come from the
// loads anyway.
RowConversion fastestFor24BitRows(PixelRule rule) {
    const RowConversion fastest = fastestRowConversion();
    return rule == PixelRule::redden && fastest == RowConversion::ssse3 ? RowConversion::sse2 : fastest;
}

}  // namespace

void convertBgr24(const uint8_t* bgr, size_t count, Pixel* out, PixelRule rule) {
    convertBgr24With(fastestFor24BitRows(rule), bgr, count, out, rule);
}

void convertBgrx32(const uint8_t* bgrx, size_t count, Pixel* out, PixelRule rule) {
    convertBgrx32With(fastestRowConversion(), bgrx, count, out, rule);
}

}  // namespace colorquant
