// loadAdaptive against loadTrueColor on the same photographs, in one run. Machines are shared
// and noisy, so besides each loader's throughput the paired benchmark times both loaders in
// turn, iteration by iteration, and reports the ratio of their times.
//
//   adaptive_benchmark PHOTO.bmp... [benchmark options]
// bench/run-bench makes photographs of 4000 x 3000 and runs this on them.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "image/image.h"

namespace {

void loadOrFail(benchmark::State& state, int result, const std::string& file) {
    if (result != 0) state.SkipWithError(("cannot load " + file).c_str());
}

void countPixels(benchmark::State& state, const Image& image) {
    const int64_t pixels = int64_t{image.width} * image.height;
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * pixels);
    state.counters["pixels"] = static_cast<double>(pixels);
}

void loadTrueColor(benchmark::State& state, const std::string& file) {
    Image image;
    for (auto _ : state) loadOrFail(state, image.loadTrueColor(file.c_str()), file);
    countPixels(state, image);
}

void loadAdaptive(benchmark::State& state, const std::string& file) {
    Image image;
    for (auto _ : state) loadOrFail(state, image.loadAdaptive(file.c_str(), 64), file);
    countPixels(state, image);
}

// The time reported is loadAdaptive's; "ratio" is its total time over loadTrueColor's.
void adaptiveOverTrueColor(benchmark::State& state, const std::string& file) {
    using Clock = std::chrono::steady_clock;
    Image image;
    std::chrono::duration<double> trueColorTime{0};
    std::chrono::duration<double> adaptiveTime{0};
    for (auto _ : state) {
        const auto start = Clock::now();
        loadOrFail(state, image.loadTrueColor(file.c_str()), file);
        const auto middle = Clock::now();
        loadOrFail(state, image.loadAdaptive(file.c_str(), 64), file);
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
    if (argc < 2) {
        std::fprintf(stderr, "usage: adaptive_benchmark PHOTO.bmp... [benchmark options] (see bench/run-bench)\n");
        return 2;
    }
    for (int i = 1; i < argc; ++i) {
        const std::string file = argv[i];
        const std::string name = std::filesystem::path(file).stem().string();
        benchmark::RegisterBenchmark(("loadTrueColor/" + name).c_str(), loadTrueColor, file)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("loadAdaptive/" + name).c_str(), loadAdaptive, file)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("paired/" + name).c_str(), adaptiveOverTrueColor, file)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->MinTime(2.0);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
