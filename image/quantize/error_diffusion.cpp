#include "image/quantize/error_diffusion.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <optional>
#include <stdexcept>
#include <type_traits>

#include "image/huge_pages.h"
#include "image/quantize/color_vector.h"
#include "image/quantize/nearest_color.h"
#include "image/quantize/palette_view.h"
#include "image/quantize/parallel_ranges.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define COLORQUANT_PAIRED_LANES 1
#endif

namespace colorquant {

namespace {

// Of the part of an error beyond what its palette color's neighbourhood can take back, the
// share passed on. Inside the palette's reach a pixel's error is never larger than the
// distance from its color to the nearest other palette color, so nothing is lost where
// colors can be mixed; beyond it (colors the palette cannot mix, such as a dark corner
// deeper than any palette color) the error would otherwise grow row after row and break out
// as speckles of far-away colors. Of passing none of it on, 0.3 and all of it (speckles),
// 0.3 measured best on photographs at 64 colors, by butteraugli and by blurred PSNR alike.
constexpr float kExcessPassedOn = 0.3f;
// An error shorter than kQuietError is passed on in proportion to its length (its square over
// kQuietError): a pixel drawn within a hair of what it wants passes little on, so that a flat
// area the palette already matches is drawn in its one color, not dotted with its neighbours
// by errors too small to see summed over many pixels. Tuned with the shares of sharesOfRow.
constexpr float kQuietError = 16.f;
constexpr float kQuietInverse = 1 / kQuietError;

// A color or an error as four floats, red, green, blue and an unused one, so that the three
// channels of a pixel go through each step of the pass together.
using Color4 = float __attribute__((vector_size(16)));
using Int4 = int32_t __attribute__((vector_size(16)));

// Floyd and Steinberg's weights: ahead on this row, then behind, below and ahead on the next.
// The wider kernels of Jarvis, Judice and Ninke and of Sierra (three rows and two) spread the
// error farther and measured worse on photographs, by butteraugli and by blurred PSNR; Sierra's
// light kernel measured no better.
constexpr float kAheadWeight = 7.f / 16;
constexpr float kBelowBehind = 3.f / 16;
constexpr float kBelow = 5.f / 16;
constexpr float kBelowAhead = 1.f / 16;

// The weights scaled by the strength asked for: at strength 1 exactly the weights above, so
// that full diffusion draws what it always did.
struct Weights {
    float ahead;
    float belowBehind;
    float below;
    float belowAhead;

    explicit Weights(float strength)
        : ahead(kAheadWeight * strength),
          belowBehind(kBelowBehind * strength),
          below(kBelow * strength),
          belowAhead(kBelowAhead * strength) {}
};

// Each pixel's color waits on the error of the pixel before it, so one row at a time leaves
// the processor idle most of the time. The picture is therefore drawn in bands of rows, each
// its own diffusion, several bands side by side in one loop (and bands on as many threads as
// there are). Each band but the first starts kLeadRows above its first row, on rows whose
// result the band above gives, so that its errors are already settled where its own rows
// begin and no seam shows. The bands follow from the picture's height alone.
constexpr size_t kBandRows = 128;
constexpr size_t kLeadRows = 8;
static_assert(kBandRows % 2 == 0 && kLeadRows % 2 == 0 && kLeadRows < kBandRows, "bands start on even rows");
// Twelve bands side by side keep the processor busiest with two pixels to a register (eight
// did without); where twelve to a thread would leave threads without bands, four. A band's pixels never depend on which others it runs beside.
constexpr size_t kManyBandsTogether = 12;
// A row's errors take 16 bytes a pixel in each of the lanes side by side, on every thread:
// for a picture far wider than tall (2^28 x 1) more than the picture itself, many times over.
// Pictures wider than kStripColumns are therefore also cut into strips of columns, each band
// of each strip its own diffusion, which begins kLeadColumns to the left and right of the
// columns it draws (the other strips draw those), so that its errors are settled where its
// own columns begin and no seam shows. Pictures up to kStripColumns wide are one strip.
constexpr size_t kStripColumns = 16384;
constexpr size_t kLeadColumns = 64;
constexpr size_t kFewBandsTogether = 4;
constexpr size_t kMaxWorkers = 64;

// Each palette color's squared distance to the nearest other one; 0 for a lone color.
std::vector<float> nearestOtherDistances(const std::vector<Pixel>& palette) {
    std::vector<float> distances(palette.size(), 0.f);
    if (palette.size() < 2) return distances;
    for (size_t i = 0; i < palette.size(); ++i) {
        int32_t nearest = std::numeric_limits<int32_t>::max();
        for (size_t j = 0; j < palette.size(); ++j) {
            if (j == i) continue;
            nearest = std::min(nearest, squaredDistance(palette[i], palette[j]));
        }
        distances[i] = static_cast<float>(nearest);
    }
    return distances;
}

Color4 color4Of(Pixel p) {
    return Color4{static_cast<float>(p.red), static_cast<float>(p.green), static_cast<float>(p.blue), 0.f};
}

// A band: the rows its diffusion runs over and those of them it draws.
struct Band {
    size_t firstRow = 0;
    size_t firstDrawn = 0;
    size_t endRow = 0;
    // Of its strip (all strips are equally wide): the first column it runs over, and the
    // columns it draws.
    size_t firstColumn = 0;
    size_t firstDrawnColumn = 0;
    size_t endDrawnColumn = 0;
    // Where the diffusion writes over its source: where the copies of the pixels it reads but
    // others draw begin, its lead rows (whole) and then the lead columns of each of its rows.
    size_t keptAt = 0;
};

// The weights of the quantizer's distance, so that an error's length is measured as the nearest
// color was chosen.
constexpr Color4 kChannelWeights4 = {static_cast<float>(kWeightOf[0]), static_cast<float>(kWeightOf[1]),
                                     static_cast<float>(kWeightOf[2]), 0.f};

// The cell of a color and its place in the cell, as NearestColor numbers them.
struct CellAndPlace {
    uint32_t cell;
    uint32_t place;
};

// The helpers of the pixel loop, in SSE2 where there is SSE2: the same operations on the same
// floats as the plain forms, in fewer instructions (max and min may keep the other one of two
// equal zeros, a sign no result shows).
#if defined(__SSE2__)
Color4 maxOf(Color4 a, Color4 b) { return _mm_max_ps(a, b); }
Color4 minOf(Color4 a, Color4 b) { return _mm_min_ps(a, b); }

// Of a rounded color (each channel 0 to 255): the three channels packed into the bytes of one
// integer, then split in the integer units, which the rest of the pixel's work leaves idle
// (the same work in the vector unit, by a multiply-add of 16-bit words, measured slower):
// the fewer instructions, the faster the pixel loop.
CellAndPlace cellAndPlaceOf(Int4 rounded) {
    static_assert(NearestColor::kBits == 6, "the masks below take the top six bits of each channel");
    const __m128i value = reinterpret_cast<__m128i>(rounded);
    const __m128i words = _mm_packs_epi32(value, value);
    const uint32_t bytes = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(words, words)));  // 0xBBGGRR
    // Green's and blue's top bits gathered by one multiply: the copy shifted by 14 bits puts
    // green's above blue's, and the shift drops the rest (the copy of blue's leaves 32 bits).
    const uint32_t cell = (bytes & 0xFCu) << 10 | ((bytes & 0xFCFC00u) * 0x4001u) >> 18;
    // The place's three pairs of bits gathered by one multiply: the copies of the masked bytes
    // it adds shifted by 0, 10 and 20 bits meet only in bits 16 to 21, blue, green and red.
    const uint32_t place = ((bytes & 0x30303u) * 0x100401u) >> 16 & 0x3Fu;
    return {cell, place};
}

// The bits of the squared length of an error, its channels added in order.
uint32_t squaredLengthBits(Color4 error) {
    const __m128 squares = error * error * kChannelWeights4;
    const __m128 sum = _mm_add_ss(_mm_add_ss(squares, _mm_shuffle_ps(squares, squares, _MM_SHUFFLE(1, 1, 1, 1))),
                                  _mm_movehl_ps(squares, squares));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_castps_si128(sum)));
}

// error times min(1, base + scale * inverseRoot), in every channel; scale and inverseRoot
// hold their value in every channel, so that the factor is worked out in each at once and
// needs no moving across.
Color4 scaledBy(Color4 error, float base, Color4 scale, Color4 inverseRoot) {
    return error * _mm_min_ps(_mm_add_ps(_mm_set1_ps(base), _mm_mul_ps(scale, inverseRoot)), _mm_set1_ps(1.f));
}
#else
Color4 maxOf(Color4 a, Color4 b) { return a < b ? b : a; }
Color4 minOf(Color4 a, Color4 b) { return b < a ? b : a; }
CellAndPlace cellAndPlaceOf(Int4 rounded) {
    return {NearestColor::cellOf(rounded[0], rounded[1], rounded[2]), NearestColor::placeOf(rounded[0], rounded[1], rounded[2])};
}
uint32_t squaredLengthBits(Color4 error) {
    const float sum = error[0] * error[0] * kChannelWeights4[0] + error[1] * error[1] * kChannelWeights4[1] +
                      error[2] * error[2] * kChannelWeights4[2];
    uint32_t bits = 0;
    std::memcpy(&bits, &sum, sizeof bits);
    return bits;
}
Color4 scaledBy(Color4 error, float base, Color4 scale, Color4 inverseRoot) {
    return error * std::min(1.f, base + scale[0] * inverseRoot[0]);
}
#endif

// 1 / sqrt(x) from a table indexed by the exponent and the top mantissa bits of the float x:
// a few cycles where a square root and a division on each pixel's path take tens. Each entry
// is the value at its bucket's lower end, the largest in the bucket, so that an error within
// its room is never shortened. x is taken as at least 2^kLowestPower: the table starts at
// the float 0, so that no x needs bounds before it is looked up (x is a squared error, from
// 0 to 255^2 times the sum of the channel weights, below 2^kHighestPower); only the entries in use reach the caches.
class InverseRoot {
public:
    InverseRoot() {
        for (size_t i = 0; i < kEntries; ++i) {
            const int power = static_cast<int>(i >> kMantissaBits) - 127;  // the float's exponent
            const double x = power < kLowestPower
                                 ? std::ldexp(1.0, kLowestPower)
                                 : std::ldexp(1.0 + static_cast<double>(i & kMantissaMask) / (1 << kMantissaBits), power);
            const float root = static_cast<float>(1 / std::sqrt(x));
            table_[i] = Color4{root, root, root, root};
        }
    }
    // Of the bits of x, in every channel.
    Color4 ofBits(uint32_t bits) const { return table_[bits >> (23 - kMantissaBits)]; }

private:
    static constexpr int kLowestPower = -20;
    static constexpr int kHighestPower = 21;
    static_assert((kWeightOf[0] + kWeightOf[1] + kWeightOf[2]) * 255 * 255 < (1 << kHighestPower));
    static constexpr int kMantissaBits = 6;
    static constexpr size_t kMantissaMask = (size_t{1} << kMantissaBits) - 1;
    static constexpr size_t kEntries = static_cast<size_t>(127 + kHighestPower) << kMantissaBits;
    Color4 table_[kEntries];
};

// What the pixel loop reads: the palette as floats, each color's room, the table of roots and
// the nearest colors.
struct PaintTables {
    const Color4* colors;
    const Color4* scaledRoot;
    const InverseRoot* inverseRoot;
    NearestColor* nearestColor;
    float aheadWeight;
    // Of each pixel of the row, column by column as the errors, the share of its error passed
    // on (sharesOfRow).
    const float* share;
};

// Draws one row of each of kLanes lanes, from its first pixel in the direction kAhead (1 or
// -1), the lanes side by side so that each pixel's wait on the one before it is spent on the
// others. Entries of all lanes lie next to each other, column by column: carried holds the
// wanted colors (from column 1, after the margin), the pixels with the errors carried to them
// from the row above; errors receives each pixel's error whole (in the same place, which may
// be the same buffer: each entry is read before it is written), drawn the
// palette entries drawn. Only the error passed on along the row stays in the loop: the shares
// of the row below are summed in a pass of their own (carryDown), which waits on nothing, so
// that the loop, which waits on each pixel, holds the fewest instructions and registers.
template <ptrdiff_t kAhead, size_t kLanes>
[[gnu::always_inline]] inline void drawLanes(const PaintTables& paint, const Color4* carried, Color4* errors,
                                             uint8_t* drawn, size_t width) {
    const Color4 zero = {0.f, 0.f, 0.f, 0.f};
    const Color4 top = {255.f, 255.f, 255.f, 255.f};
    const Color4 one = {1.f, 1.f, 1.f, 1.f};
    // In locals: a pixel stored is bytes, which could alias any table held in memory.
    const Color4* const colors = paint.colors;
    const Color4* const scaledRoot = paint.scaledRoot;
    const InverseRoot& inverseRoot = *paint.inverseRoot;
    const uint32_t* const tableOfCell = paint.nearestColor->tableOfCell();
    const uint8_t* tables = paint.nearestColor->tables();
    Color4 fromBefore[kLanes] = {};
    const size_t start = kAhead > 0 ? 0 : width - 1;
    for (size_t step = 0; step < width; ++step) {
        const size_t x = kAhead > 0 ? start + step : start - step;
#pragma GCC unroll 8
        for (size_t lane = 0; lane < kLanes; ++lane) {
            const Color4 want = minOf(maxOf(carried[(x + 1) * kLanes + lane] + fromBefore[lane], zero), top);
            const CellAndPlace at = cellAndPlaceOf(__builtin_convertvector(want + 0.5f, Int4));
            uint32_t table = tableOfCell[at.cell];
            if (__builtin_expect(table == NearestColor::kNoTable, 0)) {
                table = paint.nearestColor->addTable(at.cell);
                tables = paint.nearestColor->tables();
            }
            const uint8_t index = tables[table + at.place];
            drawn[x * kLanes + lane] = index;
            // Past the room the error shrinks to kept + (length - kept) * kExcessPassedOn,
            // without a branch: most pixels of a photograph are past it, in no pattern a
            // branch predictor could learn.
            const Color4 missed = want - colors[index];
            const uint32_t bits = squaredLengthBits(missed);
            const Color4 root = inverseRoot.ofBits(bits);
            float sum;
            std::memcpy(&sum, &bits, sizeof sum);
            // min(1, length / kQuietError), the length being the squared length times its inverse root
            const Color4 quiet = minOf(Color4{sum, sum, sum, sum} * root * kQuietInverse, one);
            const Color4 error = scaledBy(missed, kExcessPassedOn, scaledRoot[index], root) * quiet;
            const float share = paint.share[x * kLanes + lane];
            fromBefore[lane] = error * (share * paint.aheadWeight);
            errors[(x + 1) * kLanes + lane] = error * share;
        }
    }
}

#if defined(COLORQUANT_PAIRED_LANES)
// Where the processor has AVX2 and BMI2: drawLanes with the lanes two to a 256-bit register,
// each lane in one half, for the float steps (clamp, rounding, error, its length and its
// scaling), so that one instruction does the work of two in each; the look-ups stay one a
// lane, their cell and place split by one bit gather each instead of a dozen instructions. Each
// half gets the same operations on the same floats in the same order as drawLanes' SSE2
// helpers (no fused multiply-add), so the drawn entries are the same. The loop is bound by
// the number of instructions a pixel takes, with eight lanes in flight.
// The palette entry nearest to a color whose channels are packed as 0xRRGGBB: its cell's
// bits and its place's gathered by one instruction each (BMI2).
[[gnu::target("bmi2"), gnu::always_inline]] inline uint8_t nearestOfPacked(uint32_t packed, const uint32_t* tableOfCell,
                                                                          const uint8_t*& tables, NearestColor& nearest) {
    static_assert(NearestColor::kBits == 6, "the masks below take the top six bits of each channel");
    const uint32_t cell = _pext_u32(packed, 0xFCFCFCu);
    uint32_t table = tableOfCell[cell];
    if (__builtin_expect(table == NearestColor::kNoTable, 0)) {
        table = nearest.addTable(cell);
        tables = nearest.tables();
    }
    return tables[table + _pext_u32(packed, 0x30303u)];
}

template <ptrdiff_t kAhead, size_t kLanes>
[[gnu::target("avx2,bmi2")]] void drawLanePairs(const PaintTables& paint, const Color4* carried, Color4* errors, uint8_t* drawn,
                                           size_t width) {
    static_assert(kLanes % 2 == 0, "lanes go two to a register");
    constexpr size_t kPairs = kLanes / 2;
    const __m256 zero = _mm256_setzero_ps();
    const __m256 top = _mm256_set1_ps(255.f);
    const __m256 half = _mm256_set1_ps(0.5f);
    const __m256 base = _mm256_set1_ps(kExcessPassedOn);
    const __m256 one = _mm256_set1_ps(1.f);
    const __m256 aheadWeight = _mm256_set1_ps(paint.aheadWeight);
    const __m256 quietInverse = _mm256_set1_ps(kQuietInverse);
    const __m256 weights = _mm256_set_m128(kChannelWeights4, kChannelWeights4);
    const Color4* const colors = paint.colors;
    const Color4* const scaledRoot = paint.scaledRoot;
    const InverseRoot& inverseRoot = *paint.inverseRoot;
    const uint32_t* const tableOfCell = paint.nearestColor->tableOfCell();
    const uint8_t* tables = paint.nearestColor->tables();
    NearestColor& nearest = *paint.nearestColor;
    // Of each half's rounded channels (red, green, blue, 0 as 32-bit integers), the low bytes
    // packed as 0xRRGGBB into its first four.
    const __m256i packing = _mm256_setr_epi8(8, 4, 0, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,  //
                                             8, 4, 0, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    __m256 fromBefore[kPairs];
    for (size_t pair = 0; pair < kPairs; ++pair) fromBefore[pair] = zero;
    const size_t start = kAhead > 0 ? 0 : width - 1;
    for (size_t step = 0; step < width; ++step) {
        const size_t x = kAhead > 0 ? start + step : start - step;
#pragma GCC unroll 8
        for (size_t pair = 0; pair < kPairs; ++pair) {
            const size_t at = (x + 1) * kLanes + 2 * pair;
            const __m256 wanted = _mm256_add_ps(_mm256_loadu_ps(reinterpret_cast<const float*>(carried + at)), fromBefore[pair]);
            const __m256 want = _mm256_min_ps(_mm256_max_ps(wanted, zero), top);
            const __m256i rounded = _mm256_cvttps_epi32(_mm256_add_ps(want, half));
            const __m256i packed = _mm256_shuffle_epi8(rounded, packing);
            const uint8_t first =
                nearestOfPacked(static_cast<uint32_t>(_mm256_cvtsi256_si32(packed)), tableOfCell, tables, nearest);
            const uint8_t second = nearestOfPacked(
                static_cast<uint32_t>(_mm_cvtsi128_si32(_mm256_extracti128_si256(packed, 1))), tableOfCell, tables, nearest);
            drawn[x * kLanes + 2 * pair] = first;
            drawn[x * kLanes + 2 * pair + 1] = second;
            const __m256 missed = _mm256_sub_ps(want, _mm256_set_m128(colors[second], colors[first]));
            const __m256 squares = _mm256_mul_ps(_mm256_mul_ps(missed, missed), weights);
            const __m256 sum = _mm256_add_ps(_mm256_add_ps(squares, _mm256_permute_ps(squares, _MM_SHUFFLE(1, 1, 1, 1))),
                                             _mm256_permute_ps(squares, _MM_SHUFFLE(3, 2, 3, 2)));
            const __m256i sumBits = _mm256_castps_si256(sum);
            const uint32_t firstBits = static_cast<uint32_t>(_mm256_cvtsi256_si32(sumBits));
            const uint32_t secondBits = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm256_extracti128_si256(sumBits, 1)));
            const __m256 scale = _mm256_set_m128(scaledRoot[second], scaledRoot[first]);
            const __m256 root = _mm256_set_m128(inverseRoot.ofBits(secondBits), inverseRoot.ofBits(firstBits));
            const __m256 factor = _mm256_min_ps(_mm256_add_ps(base, _mm256_mul_ps(scale, root)), one);
            const __m256 quiet = _mm256_min_ps(_mm256_mul_ps(_mm256_mul_ps(_mm256_permute_ps(sum, 0), root), quietInverse), one);
            const __m256 error = _mm256_mul_ps(_mm256_mul_ps(missed, factor), quiet);
            const float* const shares = paint.share + x * kLanes + 2 * pair;
            const __m256 share = _mm256_set_m128(_mm_broadcast_ss(shares + 1), _mm_broadcast_ss(shares));
            fromBefore[pair] = _mm256_mul_ps(error, _mm256_mul_ps(share, aheadWeight));
            _mm256_storeu_ps(reinterpret_cast<float*>(errors + at), _mm256_mul_ps(error, share));
        }
    }
}

std::atomic<bool> wideRegistersAllowed{true};

bool useWideRegisters() {
    // AMD's processors before Zen 3 have BMI2, but their bit gather is microcoded, tens to
    // hundreds of cycles a call: there the SSE2 loop is faster.
    static const bool slowBitGather =
        __builtin_cpu_is("bdver4") || __builtin_cpu_is("znver1") || __builtin_cpu_is("znver2");
    static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2") && !slowBitGather;
    return has && wideRegistersAllowed.load(std::memory_order_relaxed);
}
#endif

// The wanted colors of a row, over the errors of the row above in the same buffer: each
// lane's pixels (rows) with the errors passed on to them by the row above, drawn in the
// direction kAhead. Of these, the pixel behind's, below's and ahead's shares are added in the
// order in which the pixel loop once summed them as it went, then the pixel. Each column's
// error is read before it is written over and the one before it kept as it was, so that one
// buffer serves the errors and the wanted colors: half the memory the pass and the pixel
// loop go through, which then stays in the second-level cache. The margins (columns 0 and
// width + 1) are zero, where a row's ends pass on nothing, and never written; zero errors,
// before a lane's first row, leave the pixels as they are. With SSE2, four pixels of a lane
// are widened from each 16 bytes read, as long as 16 bytes lie within its row, their fourth
// bytes (the next pixel's) masked off: each channel converted exactly, so the same sums as
// one pixel at a time.
template <ptrdiff_t kAhead, size_t kLanes>
void carryDown(Color4* row, const Pixel* const* rows, size_t width, const Weights& weights) {
    const float belowAhead = weights.belowAhead;
    const float below = weights.below;
    const float belowBehind = weights.belowBehind;
    Color4 before[kLanes];  // each lane's error in the column before, as it was
    for (size_t lane = 0; lane < kLanes; ++lane) before[lane] = row[lane];
    const auto carry = [&](size_t x, size_t lane, Color4 pixel) {
        Color4* const at = row + (x + 1) * kLanes + lane;
        const Color4 here = *at;
        const Color4 after = at[kLanes];
        const Color4 behind = kAhead > 0 ? before[lane] : after;
        const Color4 ahead = kAhead > 0 ? after : before[lane];
        before[lane] = here;
        *at = ((behind * belowAhead + here * below) + ahead * belowBehind) + pixel;
    };
    size_t x = 0;
#if defined(__SSE2__)
    static_assert(sizeof(Pixel) == 3, "four pixels in twelve bytes");
    const __m128i zero = _mm_setzero_si128();
    const __m128i firstThree = _mm_setr_epi32(-1, -1, -1, 0);
    const auto widened = [&](__m128i bytes) {
        return _mm_cvtepi32_ps(_mm_and_si128(_mm_unpacklo_epi16(_mm_unpacklo_epi8(bytes, zero), zero), firstThree));
    };
    for (; x + 6 <= width; x += 4) {
#pragma GCC unroll 8
        for (size_t lane = 0; lane < kLanes; ++lane) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[lane] + x));
            carry(x, lane, widened(bytes));
            carry(x + 1, lane, widened(_mm_srli_si128(bytes, 3)));
            carry(x + 2, lane, widened(_mm_srli_si128(bytes, 6)));
            carry(x + 3, lane, widened(_mm_srli_si128(bytes, 9)));
        }
    }
#endif
    for (; x < width; ++x) {
        for (size_t lane = 0; lane < kLanes; ++lane) carry(x, lane, color4Of(rows[lane][x]));
    }
}

// How much of its error a pixel passes on, from how busy the picture is around it: where a
// pixel differs from its neighbours (left, right, above) by at most kCalmContrast, all of it;
// from kBusyContrast on, kBusyShare; between, in proportion to the squared difference. On edges
// and in texture the picture's own detail hides the steps between palette colors, so that
// diffusion there buys the eye little and costs noise (PSNR, mean CIEDE2000, bytes); on smooth
// ground it is what keeps a gradient from banding. Lengths in the quantizer's distance (a step
// of one in every channel is 4.4). Tuned on the tuning photographs at 16, 64 and 256 colors:
// the dithered picture's own CIEDE2000 and PSNR against blurred PSNR and butteraugli.
constexpr float kCalmContrast = 20.f;
constexpr float kBusyContrast = 80.f;
constexpr float kBusyShare = 0.5f;

// The share of a pixel of each contrast (squared, as squaredDistance gives it), in steps of
// 2^kStepBits of it up to the busy end: a look-up where the arithmetic took a third of the
// diffusion's time.
class ShareOfContrast {
public:
    ShareOfContrast() {
        for (size_t i = 0; i < kEntries; ++i) {
            const float contrast = static_cast<float>(i << kStepBits);
            const float calm = std::clamp((kBusy - contrast) / (kBusy - kCalm), 0.f, 1.f);
            const float share = kBusyShare + (1 - kBusyShare) * calm;
            table_[i] = share;
        }
    }
    float of(int32_t contrast) const {
        return table_[static_cast<uint32_t>(std::min(contrast, kBusyEnd)) >> kStepBits];
    }

    static constexpr float kCalm = kCalmContrast * kCalmContrast;
    static constexpr float kBusy = kBusyContrast * kBusyContrast;
    static constexpr auto kBusyEnd = static_cast<int32_t>(kBusy);

private:
    static constexpr int kStepBits = 4;
    static constexpr size_t kEntries = (static_cast<size_t>(kBusyEnd) >> kStepBits) + 1;
    float table_[kEntries];
};

// Each pixel's share of the row from x on (every stride-th of shares), left being the difference
// of pixel x to the one before it (0 for the first); above is the row above, or the row itself
// where there is none. The difference to the pixel on the right is the next pixel's to its
// left: each found once.
void sharesOfRowFrom(size_t x, int32_t left, const Pixel* row, const Pixel* above, size_t width, float* shares,
                     size_t stride) {
    static const ShareOfContrast shareOf;
    for (; x < width; ++x) {
        const int32_t right = x + 1 < width ? squaredDistance(row[x], row[x + 1]) : 0;
        shares[x * stride] = shareOf.of(std::max({left, right, squaredDistance(row[x], above[x])}));
        left = right;
    }
}

#if defined(COLORQUANT_PAIRED_LANES)
// The same four pixels at a time, where the pixel loop takes two to a register (the processors
// that have AVX2 have these): the same integers, so the same shares. Each 16 bytes read lie
// within their row.
// squaredDistance of each of four pixels of four bytes (the fourth zero) in a to those in b.
[[gnu::target("sse4.1,ssse3"), gnu::always_inline]] inline __m128i squaredDistancesOfFour(__m128i a, __m128i b,
                                                                                        __m128i weights) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i difference = _mm_or_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(b, a));
    const __m128i low = _mm_unpacklo_epi8(difference, zero);
    const __m128i high = _mm_unpackhi_epi8(difference, zero);
    return _mm_hadd_epi32(_mm_madd_epi16(low, _mm_mullo_epi16(low, weights)),
                          _mm_madd_epi16(high, _mm_mullo_epi16(high, weights)));
}

[[gnu::target("sse4.1,ssse3")]] void sharesOfRowInFours(const Pixel* row, const Pixel* above, size_t width,
                                                          float* shares, size_t stride) {
    static const ShareOfContrast shareOf;
    static_assert(sizeof(Pixel) == 3 && offsetof(Pixel, red) == 0 && offsetof(Pixel, blue) == 2, "red, green, blue");
    const auto* bytes = reinterpret_cast<const uint8_t*>(row);
    const auto* aboveBytes = reinterpret_cast<const uint8_t*>(above);
    // Four pixels of three bytes into four of four, the fourth zero.
    const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i weights = _mm_setr_epi16(kWeightOf[0], kWeightOf[1], kWeightOf[2], 0, kWeightOf[0], kWeightOf[1],
                                           kWeightOf[2], 0);
    const __m128i zero = _mm_setzero_si128();
    const __m128i busyEnd = _mm_set1_epi32(ShareOfContrast::kBusyEnd);
    __m128i rightBefore = zero;  // the last lane: the difference of pixel x to the one before it
    size_t x = 0;
    for (; x + 7 <= width; x += 4) {
        const __m128i here = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 3 * x)), spread);
        const __m128i next = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 3 * x + 3)), spread);
        const __m128i up = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(aboveBytes + 3 * x)), spread);
        const __m128i right = squaredDistancesOfFour(here, next, weights);
        const __m128i left = _mm_alignr_epi8(right, rightBefore, 12);
        rightBefore = right;
        const __m128i contrast = _mm_min_epi32(_mm_max_epi32(_mm_max_epi32(left, right), squaredDistancesOfFour(here, up, weights)), busyEnd);
        alignas(16) int32_t each[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(each), contrast);
        for (size_t k = 0; k < 4; ++k) shares[(x + k) * stride] = shareOf.of(each[k]);
    }
    sharesOfRowFrom(x, x == 0 ? 0 : _mm_extract_epi32(rightBefore, 3), row, above, width, shares, stride);
}
#endif

void sharesOfRow(const Pixel* row, const Pixel* above, size_t width, float* shares, size_t stride) {
#if defined(COLORQUANT_PAIRED_LANES)
    if (useWideRegisters()) {
        sharesOfRowInFours(row, above, width, shares, stride);
        return;
    }
#endif
    sharesOfRowFrom(0, 0, row, above, width, shares, stride);
}

class BandPainter {
public:
    BandPainter(const std::vector<Pixel>& palette, NearestColor& nearestColor, float strength)
        : nearestColor_(nearestColor), weights_(strength) {
        for (const Pixel& p : palette) colors_.push_back(color4Of(p));
        for (const float room : nearestOtherDistances(palette)) {
            const float scaled = (1 - kExcessPassedOn) * std::sqrt(room);
            scaledRoot_.push_back(Color4{scaled, scaled, scaled, scaled});
        }
    }

    const Weights& weights() const { return weights_; }

    // Draws one row of every lane, as drawLanes does; right to left where kAhead is -1.
    template <ptrdiff_t kAhead, size_t kLanes>
    void drawRows(const Color4* carried, Color4* errors, uint8_t* drawn, const float* share, size_t width) const {
        // One table for every thread and call, made at its first use.
        static const InverseRoot inverseRoot;
        const PaintTables paint{colors_.data(), scaledRoot_.data(), &inverseRoot, &nearestColor_, weights_.ahead, share};
#if defined(COLORQUANT_PAIRED_LANES)
        if (useWideRegisters()) {
            drawLanePairs<kAhead, kLanes>(paint, carried, errors, drawn, width);
            return;
        }
#endif
        drawLanes<kAhead, kLanes>(paint, carried, errors, drawn, width);
    }

private:
    std::vector<Color4> colors_;
    // (1 - kExcessPassedOn) times the distance to the nearest other palette color, in every
    // channel.
    std::vector<Color4> scaledRoot_;
    NearestColor& nearestColor_;
    Weights weights_;
};

// Draws the bands [first, last) side by side, row by row, always kLanes lanes so that
// the pixel loop has a fixed shape: a lane without a band, or whose band has ended, runs on
// black with what its rows last held, and its results are thrown away, as a lead row's are. Their first
// rows are all even, so on each round every band runs the same way.
// What a band reads but does not draw, kept before any band draws where the diffusion writes
// over its source: the band's rows read on the way to its own, and on each of its own rows the
// columns to the left and right of those it draws.
struct KeptPixels {
    std::vector<Pixel> pixels;

    size_t leftOf(const Band& band) const { return band.firstDrawnColumn - band.firstColumn; }
    size_t rightOf(const Band& band, size_t width) const { return band.firstColumn + width - band.endDrawnColumn; }

    // Places each band's copies and makes them from the source.
    void keep(std::vector<Band>& bands, const Pixel* source, size_t stride, size_t width) {
        size_t total = 0;
        for (Band& band : bands) {
            band.keptAt = total;
            total += (band.firstDrawn - band.firstRow) * width + (band.endRow - band.firstDrawn) * (leftOf(band) + rightOf(band, width));
        }
        pixels.resize(total);
        for (const Band& band : bands) {
            Pixel* to = pixels.data() + band.keptAt;
            for (size_t y = band.firstRow; y < band.endRow; ++y) {
                const Pixel* row = source + y * stride;
                if (y < band.firstDrawn) {
                    to = std::copy(row + band.firstColumn, row + band.firstColumn + width, to);
                    continue;
                }
                to = std::copy(row + band.firstColumn, row + band.firstDrawnColumn, to);
                to = std::copy(row + band.endDrawnColumn, row + band.firstColumn + width, to);
            }
        }
    }
};

template <size_t kLanes>
void drawBands(const std::vector<Band>& bands, size_t first, size_t last, const Pixel* source, size_t stride,
               const KeptPixels* kept, size_t width, IndexSink& out, const BandPainter& painter) {
    std::vector<Color4> row((width + 2) * kLanes, Color4{});
    std::vector<uint8_t> drawn(width * kLanes);
    const std::vector<Pixel> black(width);
    // Each pixel's share as one float (broadcast in the pixel loop, as fast as a Color4 and a
    // quarter of its memory beside the row of errors), and each lane's row above as it was.
    std::vector<float> share(width * kLanes);
    std::vector<Pixel> above(width * kLanes);
    // Rows put together from the kept columns and the source, where a strip has lead columns.
    std::vector<Pixel> joined(kept != nullptr && width < stride ? width * kLanes : 0);
    for (size_t round = 0;; ++round) {
        bool any = false;
        const Pixel* rows[kLanes];
        for (size_t lane = 0; lane < kLanes; ++lane) {
            rows[lane] = black.data();
            if (first + lane >= last) continue;
            const Band& band = bands[first + lane];
            const size_t y = band.firstRow + round;
            if (y >= band.endRow) continue;
            any = true;
            const Pixel* const own = source + y * stride;
            if (kept == nullptr) {
                rows[lane] = own + band.firstColumn;
            } else if (y < band.firstDrawn) {
                rows[lane] = kept->pixels.data() + band.keptAt + round * width;
            } else if (joined.empty()) {
                rows[lane] = own;
            } else {
                const size_t left = kept->leftOf(band), right = kept->rightOf(band, width);
                const Pixel* sides = kept->pixels.data() + band.keptAt + (band.firstDrawn - band.firstRow) * width +
                                     (y - band.firstDrawn) * (left + right);
                Pixel* to = joined.data() + lane * width;
                rows[lane] = to;
                to = std::copy(sides, sides + left, to);
                to = std::copy(own + band.firstDrawnColumn, own + band.endDrawnColumn, to);
                std::copy(sides + left, sides + left + right, to);
            }
        }
        if (!any) return;
        for (size_t lane = 0; lane < kLanes; ++lane) {
            // A lane without a band draws nothing anyone keeps: what it passes on does not matter.
            if (rows[lane] == black.data()) continue;
            Pixel* const before = above.data() + lane * width;
            if (round == 0) std::copy(rows[lane], rows[lane] + width, before);
            sharesOfRow(rows[lane], before, width, share.data() + lane, kLanes);
            std::copy(rows[lane], rows[lane] + width, before);
        }
        // The row above was drawn the other way.
        if (round % 2 == 1) {
            carryDown<1, kLanes>(row.data(), rows, width, painter.weights());
        } else {
            carryDown<-1, kLanes>(row.data(), rows, width, painter.weights());
        }
        // Serpentine: every other row right to left, so that errors do not all drift one way.
        if (round % 2 == 0) {
            painter.drawRows<1, kLanes>(row.data(), row.data(), drawn.data(), share.data(), width);
        } else {
            painter.drawRows<-1, kLanes>(row.data(), row.data(), drawn.data(), share.data(), width);
        }
        for (size_t lane = 0; first + lane < last; ++lane) {
            const Band& band = bands[first + lane];
            const size_t y = band.firstRow + round;
            if (y >= band.endRow || y < band.firstDrawn) continue;
            out.take(y * stride + band.firstDrawnColumn, drawn.data() + (band.firstDrawnColumn - band.firstColumn) * kLanes + lane,
                     kLanes, band.endDrawnColumn - band.firstDrawnColumn);
        }
    }
}

void checkArguments(size_t pixelCount, int32_t width, int32_t height, const std::vector<Pixel>& colors) {
    if (colors.size() > 256 || (colors.empty() && pixelCount != 0)) {
        throw std::invalid_argument("diffuseErrors: 1 to 256 colors");
    }
    if (width < 0 || height < 0 || pixelCount != static_cast<size_t>(width) * static_cast<size_t>(height)) {
        throw std::invalid_argument("diffuseErrors: pixels do not match the size");
    }
}

// Draws the source's width x height pixels as indices of colors, handed to out, which may write
// over the source: then the rows a band runs over before its own, which the band above draws,
// are copied first, and since a band reads each of its own rows before it draws it, every band
// reads only pixels as they were. A shortage of memory there throws std::bad_alloc rather than
// running a range again over pixels already drawn.
void diffuse(const Pixel* source, size_t w, size_t h, const std::vector<Pixel>& colors, float strength, IndexSink& out) {
    // Ties between equally near colors go to the earlier one: in a fixed order of the colors
    // themselves, whoever listed them. Each is drawn as the first of the caller's entries of
    // its color.
    std::vector<Pixel> palette = colors;
    std::sort(palette.begin(), palette.end(), inColorOrder);
    palette.erase(std::unique(palette.begin(), palette.end()), palette.end());
    std::vector<uint8_t> indexOf(256, 0);
    for (size_t i = colors.size(); i-- > 0;) {
        const auto at = std::lower_bound(palette.begin(), palette.end(), colors[i], inColorOrder);
        indexOf[static_cast<size_t>(at - palette.begin())] = static_cast<uint8_t>(i);
    }

    // Strip by strip, each strip's bands in order.
    const size_t strips = blockCountOf(w, kStripColumns);
    const size_t stripWidth = std::min(w, kStripColumns + 2 * kLeadColumns);
    const size_t bandsOfStrip = blockCountOf(h, kBandRows);
    std::vector<Band> bands(strips * bandsOfStrip);
    for (size_t b = 0; b < bands.size(); ++b) {
        const size_t strip = b / bandsOfStrip;
        const size_t band = b % bandsOfStrip;
        bands[b].firstDrawn = band * kBandRows;
        bands[b].firstRow = band == 0 ? 0 : bands[b].firstDrawn - kLeadRows;
        bands[b].endRow = std::min(h, bands[b].firstDrawn + kBandRows);
        bands[b].firstDrawnColumn = strip * kStripColumns;
        bands[b].endDrawnColumn = std::min(w, bands[b].firstDrawnColumn + kStripColumns);
        // The lead columns on both sides, the last strip moved left to keep the common width.
        const size_t lead = strip == 0 ? 0 : bands[b].firstDrawnColumn - kLeadColumns;
        bands[b].firstColumn = std::min(lead, w - stripWidth);
    }
    const bool inPlace = out.writesSource();
    KeptPixels kept;
    if (inPlace) kept.keep(bands, source, w, stripWidth);
    out.begin(palette, w * h, indexOf.data());
    // Each worker finds nearest colors with its own tables, which fill as colors are met.
    std::vector<std::optional<NearestColor>> nearestOfWorker(kMaxWorkers);
    const bool manyTogether = workersFor(bands.size(), kFewBandsTogether, kMaxWorkers) <=
                              blockCountOf(bands.size(), kManyBandsTogether);
    const size_t together = manyTogether ? kManyBandsTogether : kFewBandsTogether;
    std::atomic<bool> outOfMemory{false};
    forEachBlock(bands.size(), together, kMaxWorkers, [&](size_t first, size_t last, size_t worker) {
        try {
            if (!nearestOfWorker[worker]) nearestOfWorker[worker].emplace(palette);
            const BandPainter painter(palette, *nearestOfWorker[worker], strength);
            const KeptPixels* const keptPixels = inPlace ? &kept : nullptr;
            if (manyTogether) {
                drawBands<kManyBandsTogether>(bands, first, last, source, w, keptPixels, stripWidth, out, painter);
            } else {
                drawBands<kFewBandsTogether>(bands, first, last, source, w, keptPixels, stripWidth, out, painter);
            }
        } catch (const std::bad_alloc&) {
            // Where the source is not written, a range run again gives the same indices.
            if (!inPlace) throw;
            outOfMemory = true;
        }
    });
    if (outOfMemory) throw std::bad_alloc();
}

}  // namespace

void diffuseErrors(PixelSpan source, int32_t width, int32_t height, const std::vector<Pixel>& colors,
                   float strength, IndexSink& sink) {
    checkArguments(source.size(), width, height, colors);
    if (!(strength >= 0 && strength <= 1)) throw std::invalid_argument("diffuseErrors: a strength outside 0 to 1");
    if (source.empty()) return;
    diffuse(source.data(), static_cast<size_t>(width), static_cast<size_t>(height), colors, strength, sink);
}

void diffuseErrors(PixelSpan source, int32_t width, int32_t height, const std::vector<Pixel>& colors,
                   float strength, std::vector<uint8_t>& indices) {
    IndicesInto sink(indices);
    if (source.empty()) indices.clear();
    diffuseErrors(source, width, height, colors, strength, sink);
}

Failure diffuseErrors(PixelSpan source, int32_t width, int32_t height, const std::vector<Pixel>& colors,
                      std::vector<Pixel>& out) {
    checkArguments(source.size(), width, height, colors);
    if (!source.empty() && out.data() == source.data()) throw std::invalid_argument("diffuseErrors: out is the source");
    try {
        if (out.size() != source.size()) {
            out.clear();
            out.reserve(source.size());
            adviseHugePages(out.data(), source.size() * sizeof(Pixel));
            out.resize(source.size());
        }
        ColorsInto sink(out.data(), false);
        diffuseErrors(source, width, height, colors, 1.f, sink);
    } catch (const std::bad_alloc&) {
        return Failure::outOfMemory();
    }
    return {};
}

Failure diffuseErrorsInPlace(std::vector<Pixel>& pixels, int32_t width, int32_t height,
                             const std::vector<Pixel>& colors) {
    ColorsInto sink(pixels.data(), true);
    try {
        diffuseErrors(pixels, width, height, colors, 1.f, sink);
    } catch (const std::bad_alloc&) {
        return Failure::outOfMemory();
    }
    return {};
}

void allowWideRegisters([[maybe_unused]] bool allowed) {
#if defined(COLORQUANT_PAIRED_LANES)
    wideRegistersAllowed = allowed;
#endif
}

std::vector<Pixel> reducedGridColors() {
    std::vector<Pixel> grid;
    for (int red = 0; red < 256; red += 64) {
        for (int green = 0; green < 256; green += 64) {
            for (int blue = 0; blue < 256; blue += 64) {
                grid.push_back(Pixel(static_cast<uint8_t>(blue), static_cast<uint8_t>(green), static_cast<uint8_t>(red)));
            }
        }
    }
    return grid;
}

Failure diffuseOnReducedGrid(PixelSpan source, int32_t width, int32_t height, std::vector<Pixel>& out) {
    std::vector<Pixel> grid;
    try {
        grid = reducedGridColors();
    } catch (const std::bad_alloc&) {
        return Failure::outOfMemory();
    }
    return diffuseErrors(source, width, height, grid, out);
}

}  // namespace colorquant
