/*
 * Both functions mark each pixel's color in the same bitmap, where duplicates fall on one bit; one
 * then unpacks the set bits into colors, the other only counts them.
 */
#include "image/quantize/distinct_colors.h"

#include <bit>
#include <cstdint>
#include <new>

namespace colorquant {

namespace {

using ColorBits = std::vector<uint64_t>;

// Red sits in the top bits, so ascending keys give the promised order of red, green, blue.
uint32_t keyOf(Pixel p) { return uint32_t{p.red} << 16 | uint32_t{p.green} << 8 | p.blue; }

ColorBits colorBitsOf(const std::vector<Pixel>& pixels) {
    // 2^18 words of 64 bits take 2 MiB, however small the picture.
    ColorBits seen(size_t{1} << 18, 0);
    for (const Pixel& p : pixels) {
        const uint32_t key = keyOf(p);
        // Key 65 sets bit 1 of word 1.
        seen[key >> 6] |= uint64_t{1} << (key & 63);
    }
    return seen;
}

}  // namespace

std::vector<Pixel> distinctColors(const std::vector<Pixel>& pixels) {
    const ColorBits seen = colorBitsOf(pixels);
    std::vector<Pixel> colors;
    for (size_t word = 0; word < seen.size(); ++word) {
        // Each step clears the lowest set bit, so keys come out ascending.
        for (uint64_t bits = seen[word]; bits != 0; bits &= bits - 1) {
            const uint32_t key = static_cast<uint32_t>(word << 6 | static_cast<size_t>(std::countr_zero(bits)));
            // Pixel's constructor takes blue first, the key's low byte.
            colors.push_back(Pixel(static_cast<uint8_t>(key), static_cast<uint8_t>(key >> 8), static_cast<uint8_t>(key >> 16)));
        }
    }
    return colors;
}

Failure countDistinctColors(const std::vector<Pixel>& pixels, size_t& count) {
    ColorBits seen;
    try {
        seen = colorBitsOf(pixels);
    } catch (const std::bad_alloc&) {
        return Failure::outOfMemory();
    }
    size_t counted = 0;
    for (const uint64_t word : seen) counted += static_cast<size_t>(std::popcount(word));
    count = counted;
    return {};
}

}  // namespace colorquant
