// loadAdaptive against loadTrueColor on the same photograph, in one run. Machines are shared
// and noisy, so besides each loader's throughput the paired benchmark times both loaders in
// turn, iteration by iteration, and reports the ratio of their times.
//
//   adaptive_benchmark PHOTO.bmp [benchmark options]
// bench/benchmark.sh makes a 4000 x 3000 photograph and runs this on it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "image/image.h"

namespace {

std::string photoFile;

void loadOrFail(benchmark::State& state, int result) {
    if (result != 0) state.SkipWithError(("cannot load " + photoFile).c_str());
}

void countPixels(benchmark::State& state, const Image& image) {
    const int64_t pixels = int64_t{image.width} * image.height;
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * pixels);
    state.counters["pixels"] = static_cast<double>(pixels);
}

void loadTrueColor(benchmark::State& state) {
    Image image;
    for (auto _ : state) loadOrFail(state, image.loadTrueColor(photoFile.c_str()));
    countPixels(state, image);
}

void loadAdaptive(benchmark::State& state) {
    Image image;
    for (auto _ : state) loadOrFail(state, image.loadAdaptive(photoFile.c_str(), 64));
    countPixels(state, image);
}

// The time reported is loadAdaptive's; "ratio" is its total time over loadTrueColor's.
void adaptiveOverTrueColor(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    Image image;
    std::chrono::duration<double> trueColorTime{0};
    std::chrono::duration<double> adaptiveTime{0};
    for (auto _ : state) {
        const auto start = Clock::now();
        loadOrFail(state, image.loadTrueColor(photoFile.c_str()));
        const auto middle = Clock::now();
        loadOrFail(state, image.loadAdaptive(photoFile.c_str(), 64));
        const auto end = Clock::now();
        trueColorTime += middle - start;
        adaptiveTime += end - middle;
        state.SetIterationTime(std::chrono::duration<double>(end - middle).count());
    }
    state.counters["trueColor_ms"] = 1000 * trueColorTime.count() / static_cast<double>(state.iterations());
    state.counters["ratio"] = adaptiveTime.count() / trueColorTime.count();
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: adaptive_benchmark PHOTO.bmp [benchmark options] (see bench/benchmark.sh)\n");
        return 2;
    }
    photoFile = argv[1];
    benchmark::RegisterBenchmark("loadTrueColor", loadTrueColor)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("loadAdaptive/64", loadAdaptive)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("loadAdaptive/64 paired with loadTrueColor", adaptiveOverTrueColor)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->MinTime(2.0);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
