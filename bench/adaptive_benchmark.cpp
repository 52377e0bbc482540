// loadAdaptive against loadTrueColor, and loadDithered against loadAdaptive, on the same
// photographs, in one run. Machines are shared and noisy, so besides each loader's throughput
// the paired benchmarks time two loaders in turn, iteration by iteration, and report the ratio
// of their times.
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

void loadDithered(benchmark::State& state, const std::string& file) {
    Image image;
    for (auto _ : state) loadOrFail(state, image.loadDithered(file.c_str(), 64), file);
    countPixels(state, image);
}

using Loader = int (*)(Image&, const std::string&);

int trueColorOf(Image& image, const std::string& file) { return image.loadTrueColor(file.c_str()); }
int adaptiveOf(Image& image, const std::string& file) { return image.loadAdaptive(file.c_str(), 64); }
int ditheredOf(Image& image, const std::string& file) { return image.loadDithered(file.c_str(), 64); }

// The time reported is the measured loader's; "ratio" is its total time over the baseline's,
// and "<baseline>_ms" the baseline's time per iteration.
void paired(benchmark::State& state, const std::string& file, Loader baseline, Loader measured,
            const std::string& baselineName) {
    using Clock = std::chrono::steady_clock;
    Image image;
    std::chrono::duration<double> baselineTime{0};
    std::chrono::duration<double> measuredTime{0};
    for (auto _ : state) {
        const auto start = Clock::now();
        loadOrFail(state, baseline(image, file), file);
        const auto middle = Clock::now();
        loadOrFail(state, measured(image, file), file);
        const auto end = Clock::now();
        baselineTime += middle - start;
        measuredTime += end - middle;
        state.SetIterationTime(std::chrono::duration<double>(end - middle).count());
    }
    state.counters[baselineName + "_ms"] = 1000 * baselineTime.count() / static_cast<double>(state.iterations());
    state.counters["ratio"] = measuredTime.count() / baselineTime.count();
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
        benchmark::RegisterBenchmark(("loadDithered/" + name).c_str(), loadDithered, file)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("paired/" + name).c_str(), paired, file, trueColorOf, adaptiveOf,
                                     std::string("trueColor"))
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->MinTime(2.0);
        benchmark::RegisterBenchmark(("ditheredOverAdaptive/" + name).c_str(), paired, file, adaptiveOf, ditheredOf,
                                     std::string("adaptive"))
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->MinTime(2.0);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
