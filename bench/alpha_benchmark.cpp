// The library's quantize on 4000 x 3000 pictures with alpha (the quantizer for alpha and the
// figures), against the opaque quantizer on the same colors with alpha dropped, in the same
// run: "vs_opaque" is the ratio of their times.
//
//   alpha_benchmark [benchmark options]
//       sprite: discs with anti-aliased edges on nothing (about half the pixels transparent, a
//       few in part); veil: every pixel partly transparent, alpha varying across the picture.
//       Each at 256 colors, mapped and diffused. Run it under taskset for one core.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

#include "colorquant/quantize.h"
#include "image/quantize/color_quantize.h"

using namespace colorquant;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int32_t kWidth = 4000;
constexpr int32_t kHeight = 3000;

uint32_t mixed(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352d;
    x ^= x >> 15;
    x *= 0x846ca68b;
    return x ^ (x >> 16);
}

// Smooth color fields with a little grain, as a photograph's colors spread.
void colorsAt(int32_t x, int32_t y, uint8_t* out) {
    const double u = x / double{kWidth}, v = y / double{kHeight};
    const uint32_t grain = mixed(static_cast<uint32_t>(y * kWidth + x)) % 9;
    out[0] = static_cast<uint8_t>(127 + 120 * std::sin(6 * u + 2 * v) * std::cos(3 * v) - 4 + grain);
    out[1] = static_cast<uint8_t>(127 + 120 * std::sin(4 * v + u * u * 5) - 4 + grain);
    out[2] = static_cast<uint8_t>(127 + 120 * std::cos(5 * u * v + 1) - 4 + grain);
}

std::vector<uint8_t> picture(bool veil) {
    std::vector<uint8_t> rgba(static_cast<size_t>(kWidth) * kHeight * 4);
    for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
            uint8_t* p = &rgba[(static_cast<size_t>(y) * kWidth + static_cast<size_t>(x)) * 4];
            colorsAt(x, y, p);
            if (veil) {
                p[3] = static_cast<uint8_t>(1 + (x / 16 + y / 12) % 254);
                continue;
            }
            // Discs of radius 300 on a grid of 700: coverage from the distance to the edge.
            const double dx = x % 700 - 350.0, dy = y % 700 - 350.0;
            const double inside = 300.0 - std::sqrt(dx * dx + dy * dy);
            p[3] = static_cast<uint8_t>(std::lround(std::clamp(inside + 0.5, 0.0, 1.0) * 255));
        }
    }
    return rgba;
}

void quantizeWithAlphaAgainstOpaque(benchmark::State& state, bool veil, bool dither) {
    const std::vector<uint8_t> rgba = picture(veil);
    std::vector<Pixel> opaque;
    opaque.reserve(rgba.size() / 4);
    for (size_t i = 0; i < rgba.size(); i += 4) opaque.push_back(Pixel(rgba[i + 2], rgba[i + 1], rgba[i]));
    const ImageRows rows = ImageRows::rgba(rgba.data(), kWidth, kHeight);
    Options options;
    options.setDithering(dither);
    double alphaSeconds = 0, opaqueSeconds = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        std::vector<Pixel> pixels = opaque;
        benchmark::DoNotOptimize(quantizeColors(pixels, 256));
        const Clock::time_point middle = Clock::now();
        Result result;
        benchmark::DoNotOptimize(quantize(rows, options, result));
        const Clock::time_point end = Clock::now();
        opaqueSeconds += std::chrono::duration<double>(middle - start).count();
        alphaSeconds += std::chrono::duration<double>(end - middle).count();
        state.SetIterationTime(std::chrono::duration<double>(end - middle).count());
    }
    state.counters["vs_opaque"] = alphaSeconds / opaqueSeconds;
}

}  // namespace

BENCHMARK_CAPTURE(quantizeWithAlphaAgainstOpaque, sprite, false, false)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(quantizeWithAlphaAgainstOpaque, spriteDithered, false, true)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(quantizeWithAlphaAgainstOpaque, veil, true, false)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(quantizeWithAlphaAgainstOpaque, veilDithered, true, true)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
