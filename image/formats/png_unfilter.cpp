#include "image/formats/png_unfilter.h"

#include <emmintrin.h>
#include <immintrin.h>
#include <smmintrin.h>

#include <cstring>
#include <utility>

namespace colorquant {

namespace {

// Every x86-64 processor has SSE2; SSE4.1 (with SSSE3's absolute values) shortens the chain of
// steps from one pixel to the next, and is taken where the processor has it.
namespace sse2 {
#define COLORQUANT_UNFILTER_SSE41 0
#define COLORQUANT_UNFILTER_AVX2 0
#include "png_unfilter_kernels.inc"
#undef COLORQUANT_UNFILTER_AVX2
#undef COLORQUANT_UNFILTER_SSE41
}  // namespace sse2

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("sse4.1"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("sse4.1")
#endif
namespace sse41 {
#define COLORQUANT_UNFILTER_SSE41 1
#define COLORQUANT_UNFILTER_AVX2 0
#include "png_unfilter_kernels.inc"
#undef COLORQUANT_UNFILTER_AVX2
#undef COLORQUANT_UNFILTER_SSE41
}  // namespace sse41
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

// AVX2 takes four rows of Paeth in one register.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
namespace avx2 {
#define COLORQUANT_UNFILTER_SSE41 1
#define COLORQUANT_UNFILTER_AVX2 1
#include "png_unfilter_kernels.inc"
#undef COLORQUANT_UNFILTER_AVX2
#undef COLORQUANT_UNFILTER_SSE41
}  // namespace avx2
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

}  // namespace

void unfilterPngRows(const PngRowBlock& block, size_t begin, size_t end, size_t pixelBytes) {
    static const bool hasAvx2 = __builtin_cpu_supports("avx2");
    static const bool hasSse41 = __builtin_cpu_supports("sse4.1");
    if (hasAvx2) {
        avx2::unfilterBlockOf(block, begin, end, pixelBytes);
    } else if (hasSse41) {
        sse41::unfilterBlockOf(block, begin, end, pixelBytes);
    } else {
        sse2::unfilterBlockOf(block, begin, end, pixelBytes);
    }
}

void unfilterPngRowsSse2(const PngRowBlock& block, size_t begin, size_t end, size_t pixelBytes) {
    sse2::unfilterBlockOf(block, begin, end, pixelBytes);
}

void unfilterPngRowsSse41(const PngRowBlock& block, size_t begin, size_t end, size_t pixelBytes) {
    sse41::unfilterBlockOf(block, begin, end, pixelBytes);
}

}  // namespace colorquant
