/*
 * Looks up the palette color of each pixel, sums the squared channel differences and stores their
 * mean, and the PSNR derived from it, in the same result. Blocks may run on several workers; each
 * writes only its own slot of sums, so no lock is needed. The palette must be filled in
 * beforehand, with an index for each color.
 */
#include "library/result_figures.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

#include "image/quantize/parallel_ranges.h"

namespace colorquant {

namespace {

constexpr size_t kPixelBlock = size_t{1} << 16;
constexpr size_t kMaxWorkers = 16;

}  // namespace

double psnrOf(double meanSquaredError) {
    // Avoids dividing by zero for an exact result. An error of 65.025 gives 10 * log10(1000) = 30
    // dB.
    if (meanSquaredError <= 0) return std::numeric_limits<double>::infinity();
    return 10 * std::log10(255.0 * 255.0 / meanSquaredError);
}

void measureColors(const std::vector<Pixel>& colors, Result& result) {
    // With 256 slots, an index of one byte stays inside the array however short the palette is.
    std::array<Pixel, 256> palette{};
    for (size_t i = 0; i < result.palette.size() && i < palette.size(); ++i) {
        palette[i] = Pixel(result.palette[i].b, result.palette[i].g, result.palette[i].r);
    }
    // Whole numbers summed per block, then in block order: the same total for any threads.
    std::vector<uint64_t> sums(blockCountOf(colors.size(), kPixelBlock), 0);
    forEachBlock(colors.size(), kPixelBlock, kMaxWorkers, [&](size_t first, size_t last, size_t) {
        uint64_t sum = 0;
        for (size_t i = first; i < last; ++i) {
            const Pixel drawn = palette[result.indices[i]];
            const int32_t dr = int32_t{colors[i].red} - drawn.red;
            const int32_t dg = int32_t{colors[i].green} - drawn.green;
            const int32_t db = int32_t{colors[i].blue} - drawn.blue;
            // At most 3 * 255 * 255 = 195075, which fits the 32-bit sum before it is widened.
            sum += static_cast<uint64_t>(dr * dr + dg * dg + db * db);
        }
        sums[first / kPixelBlock] = sum;
    });
    uint64_t total = 0;
    for (const uint64_t sum : sums) total += sum;
    result.meanSquaredError = colors.empty() ? 0 : static_cast<double>(total) / (3.0 * static_cast<double>(colors.size()));
    result.psnr = psnrOf(result.meanSquaredError);
}

}  // namespace colorquant
