// Undoing PNG's row filters, on a span of a row's bytes at a time, so that two threads can share
// the rows: one the left part of each row, the other the right part a little behind it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace colorquant {

// PNG's filter types: none, left, above, average, Paeth.
inline constexpr uint8_t kPngFilterTypes = 5;

// Rows unfiltered where their stored bytes lie (in place) or into rows of their own: row r of
// the block is raw + r * rawStride as stored (after its filter type) and becomes
// out + r * outStride; previous is the unfiltered row above the first (null for the picture's
// top row). Only bytes [begin, end) of each row are unfiltered, begin and end multiples of
// pixelBytes (the bytes of a pixel, at least 1), and bytes before begin of every row (and of
// previous) already unfiltered. raw and out may be the same rows; nothing past end is read or
// written. filters[r] is row r's filter type, each below kPngFilterTypes.
struct PngRowBlock {
    const uint8_t* filters;
    const uint8_t* raw;
    ptrdiff_t rawStride;
    const uint8_t* previous;
    uint8_t* out;
    ptrdiff_t outStride;
    size_t rows;
};

// Unfilters the block's rows over [begin, end). Consecutive rows of the Paeth filter (the
// common case in photographs, whose every pixel waits on the one to its left) go side by side,
// a pixel apart, so that their chains of dependent steps overlap (with AVX2, four rows in one
// register).
void unfilterPngRows(const PngRowBlock& block, size_t begin, size_t end, size_t pixelBytes);
// The same on SSE2 alone, which every x86-64 processor has, and on SSE4.1, whatever this one
// has besides (unfilterPngRows takes AVX2 where there is): the paths of older processors, for
// tests on newer ones.
void unfilterPngRowsSse2(const PngRowBlock& block, size_t begin, size_t end, size_t pixelBytes);
void unfilterPngRowsSse41(const PngRowBlock& block, size_t begin, size_t end, size_t pixelBytes);

}  // namespace colorquant
