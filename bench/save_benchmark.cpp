// The viewer's 's' for a 2000 x 1500 picture once 24 names of it are taken (its 25th save),
// against its first save in the same iteration (vs_first_save: 1.0 when taken names cost
// nothing). Run on one core with taskset -c N.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>

#include "bench/window_bench_support.h"
#include "support/temp_folder.h"
#include "viewer/picture_saving.h"

using namespace colorquant;

namespace {

using Clock = std::chrono::steady_clock;

double secondsToSave(const std::vector<SavedPicture>& pictures, int taken) {
    TempFolder folder;
    std::ofstream(folder.file("photo-plain.png")) << "taken";
    for (int number = 2; number <= taken; ++number) {
        std::ofstream(folder.file("photo-plain-" + std::to_string(number) + ".png")) << "taken";
    }
    const auto start = Clock::now();
    const SaveOutcome outcome = savePictures(folder.path().string(), "photo.jpg", pictures);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!outcome.saved) std::fprintf(stderr, "%s\n", outcome.line.c_str());
    return seconds;
}

void saveAfterTakenNames(benchmark::State& state) {
    const std::vector<SavedPicture> pictures{
        SavedPicture{"plain", std::make_shared<const Image>(paintPicture(2000, 1500)), nullptr, false}};
    double first = 0, later = 0;
    for (auto _ : state) {
        first += secondsToSave(pictures, 0);
        const double seconds = secondsToSave(pictures, 24);
        later += seconds;
        state.SetIterationTime(seconds);
    }
    state.counters["vs_first_save"] = later / first;
}

}  // namespace

BENCHMARK(saveAfterTakenNames)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
