/*
 * Turns pixels into palette indices, with one entry point that checks its arguments and then picks
 * the drawing. Plain and ordered drawings share a single loop over blocks of rows, where a pixel's
 * result depends on its own color and place alone, so blocks can run in any order. The ordered
 * ones first derive a spread from the palette, which scales a threshold tile into whole-number
 * offsets. Error diffusion is handed on to its own functions, since there a pixel depends on those
 * drawn before it.
 */
#include "image/quantize/classic_dithering.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>

#include "image/quantize/color_vector.h"
#include "image/quantize/diffusion_kernels.h"
#include "image/quantize/error_diffusion.h"
#include "image/quantize/nearest_color.h"
#include "image/quantize/parallel_ranges.h"
#include "image/quantize/threshold_matrices.h"

namespace colorquant {

namespace {

// Rows per block of the drawings that take each pixel on its own: a few hundred kilobytes.
constexpr size_t kRowBlockPixels = size_t{1} << 16;
// Both the limit given to forEachBlock and the length of the per-worker table, so that a worker's
// number stays inside that table.
constexpr size_t kMaxWorkers = 64;

// Each pixel's nearest color, its channels first moved by the offset of its place in a tile
// (none: no tile), rows spread over threads, each with its own tables of nearest colors.
void drawNearest(const std::vector<Pixel>& pixels, size_t width, size_t height, const std::vector<Pixel>& palette,
                 const ThresholdMatrix* tile, float spread, std::vector<uint8_t>& indices) {
    // A channel is a whole number, so rounding it moved by an offset is moving it by the
    // offset rounded.
    std::vector<int32_t> offsets;
    size_t side = 1;
    if (tile != nullptr) {
        side = tile->side;
        const float places = static_cast<float>(side * side);
        for (const uint32_t rank : tile->rank) {
            // The half centers the thresholds on zero, so the tile does not brighten or darken the
            // picture overall. With side 4 and spread 64, rank 0 gives 64 * (0.5 / 16 - 0.5) = -30
            // and rank 15 gives +30.
            const float offset = spread * ((static_cast<float>(rank) + 0.5f) / places - 0.5f);
            // The floor matters for negative offsets: a bare cast would cut towards zero, turning
            // -29.6 into -29 instead of -30.
            offsets.push_back(static_cast<int32_t>(std::floor(offset + 0.5f)));
        }
    }
    // The inner max avoids dividing by a zero width, the outer one keeps a block at one row or
    // more for very wide pictures. A width of 1000 gives 65 rows.
    const size_t rowsPerBlock = std::max<size_t>(1, kRowBlockPixels / std::max<size_t>(width, 1));
    std::vector<std::optional<NearestColor>> nearestOfWorker(kMaxWorkers);
    forEachBlock(height, rowsPerBlock, kMaxWorkers, [&](size_t first, size_t last, size_t worker) {
        // Built on a worker's first block and kept for its later ones, so the tables are set up at
        // most once per worker and never shared between threads.
        if (!nearestOfWorker[worker]) nearestOfWorker[worker].emplace(palette);
        NearestColor& nearest = *nearestOfWorker[worker];
        for (size_t y = first; y < last; ++y) {
            const Pixel* const source = pixels.data() + y * width;
            uint8_t* const drawn = indices.data() + y * width;
            if (tile == nullptr) {
                for (size_t x = 0; x < width; ++x) {
                    drawn[x] = static_cast<uint8_t>(nearest.nearest(source[x].red, source[x].green, source[x].blue));
                }
                continue;
            }
            // The tile row follows from the picture's own y, not the block's, so the pattern runs
            // on unbroken where blocks meet.
            const int32_t* const row = offsets.data() + (y % side) * side;
            // The sum is taken as a signed int and held to a channel's range: 250 moved by 30
            // becomes 255, not a wrapped 24.
            const auto moved = [](uint8_t value, int32_t offset) { return std::clamp(value + offset, 0, 255); };
            for (size_t x = 0; x < width; ++x) {
                const int32_t offset = row[x % side];
                drawn[x] = static_cast<uint8_t>(nearest.nearest(moved(source[x].red, offset), moved(source[x].green, offset),
                                                                moved(source[x].blue, offset)));
            }
        }
    });
}

}  // namespace

const char* nameOf(Dithering dithering) {
    switch (dithering) {
        case Dithering::none: return "nearest";
        case Dithering::bayer4: return "Bayer 4x4";
        case Dithering::bayer8: return "Bayer 8x8";
        case Dithering::floydSteinberg: return "Floyd-Steinberg";
        case Dithering::atkinson: return "Atkinson";
        case Dithering::jarvisJudiceNinke: return "Jarvis-Judice-Ninke";
        case Dithering::blueNoise: return "blue noise";
    }
    return "";
}

// Compares every pair of distinct colors, at most 256 by 256 for a palette drawInPalette accepts.
// Repeats are dropped first so that they do not weigh on the median. With fewer than two distinct
// colors the spread is 0, which makes every offset 0.
float orderedSpreadOf(const std::vector<Pixel>& palette) {
    std::vector<Pixel> colors = palette;
    std::sort(colors.begin(), colors.end(), inColorOrder);
    colors.erase(std::unique(colors.begin(), colors.end()), colors.end());
    if (colors.size() < 2) return 0.f;
    std::vector<int32_t> nearest;
    for (const Pixel& a : colors) {
        // One above the largest possible channel difference, so the first other color replaces it.
        int32_t least = 256;
        for (const Pixel& b : colors) {
            if (a == b) continue;
            least = std::min(least, std::max({std::abs(a.red - b.red), std::abs(a.green - b.green), std::abs(a.blue - b.blue)}));
        }
        nearest.push_back(least);
    }
    // The lower median where the count is even, so that the spread is one of the distances.
    const auto middle = nearest.begin() + static_cast<ptrdiff_t>((nearest.size() - 1) / 2);
    // Only the middle element need be in its sorted place. Distances 10, 20, 30 and 40 give
    // position (4 - 1) / 2 = 1, hence 20.
    std::nth_element(nearest.begin(), middle, nearest.end());
    return static_cast<float>(*middle);
}

void drawInPalette(Dithering dithering, const std::vector<Pixel>& pixels, int32_t width, int32_t height,
                   const std::vector<Pixel>& palette, std::vector<uint8_t>& indices) {
    if (palette.empty() || palette.size() > 256) throw std::invalid_argument("drawInPalette: 1 to 256 colors");
    // The signs are tested before the casts, which would turn a negative size into a huge one.
    // Both checks come before indices is touched.
    if (width < 0 || height < 0 || pixels.size() != static_cast<size_t>(width) * static_cast<size_t>(height)) {
        throw std::invalid_argument("drawInPalette: pixels do not match the size");
    }
    const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
    switch (dithering) {
        case Dithering::none:
            // drawNearest writes through raw pointers and does not grow the vector, so it must
            // have its full length first.
            indices.resize(pixels.size());
            drawNearest(pixels, w, h, palette, nullptr, 0.f, indices);
            return;
        case Dithering::bayer4:
        case Dithering::bayer8: {
            const ThresholdMatrix tile = bayerMatrix(dithering == Dithering::bayer4 ? 4 : 8);
            indices.resize(pixels.size());
            drawNearest(pixels, w, h, palette, &tile, orderedSpreadOf(palette), indices);
            return;
        }
        case Dithering::blueNoise:
            indices.resize(pixels.size());
            drawNearest(pixels, w, h, palette, &blueNoiseMatrix(), orderedSpreadOf(palette), indices);
            return;
        case Dithering::floydSteinberg:
            diffuseErrors(pixels, width, height, palette, 1.f, indices);
            return;
        case Dithering::atkinson:
            diffuseByKernel(DiffusionKernel::atkinson, pixels, width, height, palette, indices);
            return;
        case Dithering::jarvisJudiceNinke:
            diffuseByKernel(DiffusionKernel::jarvisJudiceNinke, pixels, width, height, palette, indices);
            return;
    }
    throw std::invalid_argument("drawInPalette: no such dithering");
}

}  // namespace colorquant
