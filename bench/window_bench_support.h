// What the window's benchmarks share: a painted picture of any size and a timing of work against
// a memcpy of comparable bytes made in the same run.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "image/image.h"

namespace colorquant {

// Smooth with some texture, like loaders_bench's: neither constant nor a photograph.
inline Image paintPicture(int32_t width, int32_t height) {
    Image image;
    image.width = width;
    image.height = height;
    image.pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            image.pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] =
                Pixel(static_cast<uint8_t>((x * y) >> 4), static_cast<uint8_t>(y * 255 / height),
                      static_cast<uint8_t>(x * 255 / width));
    return image;
}

// Each iteration runs baseline, then work, both timed; the work's time is reported and counter
// gets the baseline's time over the work's, so that figures from machines of different speeds
// compare. What baseline returns is kept until the work is done, so that freeing it is timed
// with neither.
template <typename Baseline, typename Work>
void timeAgainst(benchmark::State& state, const char* counter, Baseline baseline, Work work) {
    using Clock = std::chrono::steady_clock;
    double baselineSeconds = 0, workSeconds = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        const auto kept = baseline();
        benchmark::DoNotOptimize(kept);
        const auto baselineDone = Clock::now();
        work();
        const auto done = Clock::now();
        baselineSeconds += std::chrono::duration<double>(baselineDone - start).count();
        const double seconds = std::chrono::duration<double>(done - baselineDone).count();
        workSeconds += seconds;
        state.SetIterationTime(seconds);
    }
    state.counters[counter] = baselineSeconds / workSeconds;
}

// One memcpy of bytes before each run of the work: vs_memcpy.
template <typename Work>
void timeAgainstMemcpy(benchmark::State& state, size_t bytes, Work work) {
    std::vector<unsigned char> from(bytes, 1), to(bytes);
    timeAgainst(
        state, "vs_memcpy",
        [&] {
            std::memcpy(to.data(), from.data(), bytes);
            benchmark::DoNotOptimize(to.data());
            return 0;
        },
        work);
}

}  // namespace colorquant
