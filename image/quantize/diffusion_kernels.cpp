/*
 * Draws a picture in palette colors by error diffusion: each pixel takes its nearest color, and
 * what that color misses is shared out among pixels not yet drawn. diffuseByKernel checks its
 * input and picks the instance of diffuse built for the kernel, which goes through the rows from
 * the top, each from left to right. Pending errors live in a ring of three rows, so memory for
 * them grows with the width alone.
 */
#include "image/quantize/diffusion_kernels.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <utility>

#include "image/quantize/nearest_color.h"

namespace colorquant {

namespace {

// Each tap is dx, dy and weight. The weights add up to 6 against a divisor of 8, so a quarter of
// every error is dropped: of an error of 16, six pixels get 2 each and 4 is lost.
constexpr KernelTap kAtkinsonTaps[] = {{1, 0, 1}, {2, 0, 1}, {-1, 1, 1}, {0, 1, 1}, {1, 1, 1}, {0, 2, 1}};
// These weights add up to the full divisor of 48, so the whole error is passed on.
constexpr KernelTap kJarvisJudiceNinkeTaps[] = {{1, 0, 7},  {2, 0, 5},  {-2, 1, 3}, {-1, 1, 5}, {0, 1, 7},  {1, 1, 5},
                                                {2, 1, 3},  {-2, 2, 1}, {-1, 2, 3}, {0, 2, 5},  {1, 2, 3},  {2, 2, 1}};

struct KernelCase {
    DiffusionKernel kernel;
    KernelShape shape;
};

// A tap may point only to the right in its own row or to rows below, and no farther than kReach,
// or its share would land on a pixel already drawn or outside the ring.
constexpr KernelCase kKernels[] = {
    {DiffusionKernel::atkinson, {kAtkinsonTaps, 8}},
    {DiffusionKernel::jarvisJudiceNinke, {kJarvisJudiceNinkeTaps, 48}},
};

// The farthest any kernel reaches, sideways and down.
constexpr int32_t kReach = 2;

using Color4 = float __attribute__((vector_size(16)));

Color4 color4Of(Pixel p) {
    return Color4{static_cast<float>(p.red), static_cast<float>(p.green), static_cast<float>(p.blue), 0.f};
}

// One pass by the kernel of kKernels[kCase], its taps known to the compiler so that their loop
// unrolls.
template <size_t kCase>
void diffuse(const std::vector<Pixel>& pixels, size_t width, size_t height, const std::vector<Pixel>& palette,
             std::vector<uint8_t>& indices) {
    constexpr KernelShape kShape = kKernels[kCase].shape;
    constexpr size_t kTaps = kShape.taps.size();
    const std::span<const KernelTap> taps = kShape.taps;
    NearestColor nearest(palette);
    std::vector<Color4> colors;
    for (const Pixel& p : palette) colors.push_back(color4Of(p));
    Color4 share[kTaps];
    ptrdiff_t offset[kTaps];
    // The errors of the rows from this one to kReach below, each with kReach columns of margin
    // on both sides, in a ring.
    const size_t rowLength = width + 2 * kReach;
    constexpr size_t kRows = kReach + 1;
    // The margins take the shares that fall off the sides, so the inner loop needs no bounds test:
    // at x = 0 a tap with dx -2 writes to column -2, still inside the row.
    std::vector<Color4> errors(kRows * rowLength, Color4{});
    for (size_t t = 0; t < kTaps; ++t) {
        const float w = static_cast<float>(taps[t].weight) / static_cast<float>(kShape.divisor);
        share[t] = Color4{w, w, w, 0.f};
        offset[t] = taps[t].dx;
    }
    const Color4 zero = {};
    const Color4 top = {255.f, 255.f, 255.f, 0.f};
    for (size_t y = 0; y < height; ++y) {
        Color4* rowOf[kRows];
        // At y = 4 the current row is slot 1, the next slot 2 and the one after slot 0.
        for (size_t d = 0; d < kRows; ++d) rowOf[d] = errors.data() + ((y + d) % kRows) * rowLength + kReach;
        Color4* tapRow[kTaps];
        for (size_t t = 0; t < kTaps; ++t) tapRow[t] = rowOf[static_cast<size_t>(taps[t].dy)] + offset[t];
        const Pixel* const source = pixels.data() + y * width;
        uint8_t* const drawn = indices.data() + y * width;
        for (size_t x = 0; x < width; ++x) {
            Color4 want = color4Of(source[x]) + rowOf[0][x];
            // Clamping discards what no color can show: 250 with 12 carried over becomes 255, and
            // the other 7 goes no further.
            want = want < zero ? zero : want;
            want = want > top ? top : want;
            const uint8_t index = static_cast<uint8_t>(nearest.nearest(static_cast<int32_t>(want[0] + 0.5f),
                                                                      static_cast<int32_t>(want[1] + 0.5f),
                                                                      static_cast<int32_t>(want[2] + 0.5f)));
            drawn[x] = index;
            // Measured from the unrounded value, so the fractions rounded off for the search are
            // carried on too.
            const Color4 error = want - colors[index];
#pragma GCC unroll 12
            for (size_t t = 0; t < kTaps; ++t) tapRow[t][x] += error * share[t];
        }
        // This row's errors are spent; the ring's slot becomes the row kReach below the next.
        std::fill(rowOf[0] - kReach, rowOf[0] - kReach + rowLength, zero);
    }
}

}  // namespace

KernelShape shapeOf(DiffusionKernel kernel) {
    for (const KernelCase& c : kKernels) {
        if (c.kernel == kernel) return c.shape;
    }
    throw std::invalid_argument("shapeOf: no such kernel");
}

void diffuseByKernel(DiffusionKernel kernel, const std::vector<Pixel>& pixels, int32_t width, int32_t height,
                     const std::vector<Pixel>& palette, std::vector<uint8_t>& indices) {
    if (palette.empty() || palette.size() > 256) throw std::invalid_argument("diffuseByKernel: 1 to 256 colors");
    // The signs are tested first, since a negative side would turn into a huge size_t.
    if (width < 0 || height < 0 || pixels.size() != static_cast<size_t>(width) * static_cast<size_t>(height)) {
        throw std::invalid_argument("diffuseByKernel: pixels do not match the size");
    }
    indices.resize(pixels.size());
    if (pixels.empty()) return;
    const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
    // The fold stops at the first kernel that matches; the comma makes its void call count as
    // true.
    const bool drawn = [&]<size_t... kCase>(std::index_sequence<kCase...>) {
        return ((kernel == kKernels[kCase].kernel && (diffuse<kCase>(pixels, w, h, palette, indices), true)) || ...);
    }(std::make_index_sequence<std::size(kKernels)>{});
    if (!drawn) throw std::invalid_argument("diffuseByKernel: no such kernel");
}

}  // namespace colorquant
