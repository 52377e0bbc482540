// What one step of the budget costs on a photograph, budget by budget: the grid picture, the
// adaptive picture, and a whole step as the window makes it (both pictures side by side, each as
// palette indices with its fitted and halved copies for an 800 x 600 window's box, and the same
// by way of RGB pictures as it was made before); then, for the figures shown after it and
// 'f' at that budget, the captions' figures of both pictures and the diffused adaptive picture;
// the quality curve's point of each budget; hovering a swatch and the error map; and a copy of
// the picture, the least any new picture costs, to read the others against.
//   budget_benchmark PHOTO.bmp [benchmark options]
// bench/run-budget runs it on one core and on two. The processor time is the whole process's, every
// thread's work.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "image/image.h"
#include "viewer/blurred_error.h"
#include "viewer/error_heat_map.h"
#include "viewer/indexed_picture.h"
#include "viewer/palette_budget.h"
#include "viewer/palette_strip.h"
#include "viewer/picture_captions.h"
#include "viewer/picture_error.h"
#include "viewer/quality_curve.h"
#include "viewer/run_together.h"
#include "viewer/scaled_picture.h"

using namespace colorquant;

namespace {

constexpr Extent kBox{360, 270};

// The least a new picture costs: the plain one copied into fresh memory, the baseline the
// others are read against on a busy machine.
void copy(benchmark::State& state, const Image& plain) {
    for (auto _ : state) {
        Image picture = plain;
        benchmark::DoNotOptimize(picture.pixels.data());
    }
}

void grid(benchmark::State& state, const Image& plain, int budget) {
    for (auto _ : state) {
        Image picture = gridPicture(plain, gridBitsFor(budget), GridLevels::cut);
        benchmark::DoNotOptimize(picture.pixels.data());
    }
}

void adaptive(benchmark::State& state, const Image& plain, int budget) {
    for (auto _ : state) {
        Image picture;
        std::vector<Pixel> palette;
        if (!adaptivePicture(plain, budget, picture, palette)) state.SkipWithError("too many pixels");
        benchmark::DoNotOptimize(picture.pixels.data());
    }
}

// The two new quarters of a step as the window makes them, ready to draw: each picture as
// palette indices straight from the plain one, with its fitted copy.
void step(benchmark::State& state, const Image& plain, int budget) {
    for (auto _ : state) {
        IndexedPicture gridShown, adaptiveShown;
        ScaledPicture gridScaled, adaptiveScaled;
        runTogether<2>({[&] {
                            gridShown = gridIndexed(plain, gridBitsFor(budget), GridLevels::cut);
                            gridScaled.reset(gridShown);
                            gridScaled.prepare(kBox);
                        },
                        [&] {
                            if (adaptiveIndexed(plain, budget, adaptiveShown).failed()) return;
                            adaptiveScaled.reset(adaptiveShown);
                            adaptiveScaled.prepare(kBox);
                        }});
        benchmark::DoNotOptimize(adaptiveShown.indices.data());
    }
}

// The same as the window made it before: each picture in RGB, mapped back to indices.
void stepByRgb(benchmark::State& state, const Image& plain, int budget) {
    for (auto _ : state) {
        IndexedPicture gridShown, adaptiveShown;
        ScaledPicture gridScaled, adaptiveScaled;
        runTogether<2>({[&] {
                            const GridBits bits = gridBitsFor(budget);
                            indexedFrom(gridPicture(plain, bits, GridLevels::cut), gridPalette(bits, GridLevels::cut), gridShown);
                            gridScaled.reset(gridShown);
                            gridScaled.prepare(kBox);
                        },
                        [&] {
                            Image picture;
                            std::vector<Pixel> palette;
                            if (!adaptivePicture(plain, budget, picture, palette)) return;
                            indexedFrom(picture, palette, adaptiveShown);
                            adaptiveScaled.reset(adaptiveShown);
                            adaptiveScaled.prepare(kBox);
                        }});
        benchmark::DoNotOptimize(adaptiveShown.indices.data());
    }
}

// What the two quarters' captions work out: colors used, PSNR and blurred PSNR.
void figures(benchmark::State& state, const Image& plain, int budget) {
    Image adaptivePicture_, gridPicture_ = gridPicture(plain, gridBitsFor(budget), GridLevels::cut);
    std::vector<Pixel> palette;
    adaptivePicture(plain, budget, adaptivePicture_, palette);
    for (auto _ : state) {
        std::array<double, 4> results{};
        runTogether<2>({[&] {
                            results[0] = psnrOf(meanSquaredError(gridPicture_, plain)) +
                                         psnrOf(blurredMeanSquaredError(gridPicture_, plain)) +
                                         static_cast<double>(captionColorCount(gridPicture_.pixels));
                        },
                        [&] {
                            results[1] = psnrOf(meanSquaredError(adaptivePicture_, plain)) +
                                         psnrOf(blurredMeanSquaredError(adaptivePicture_, plain)) +
                                         static_cast<double>(captionColorCount(adaptivePicture_.pixels));
                        }});
        benchmark::DoNotOptimize(results.data());
    }
}

void diffused(benchmark::State& state, const Image& plain, int budget) {
    Image picture;
    std::vector<Pixel> palette;
    adaptivePicture(plain, budget, picture, palette);
    for (auto _ : state) {
        Image drawn = diffusedPicture(plain, palette);
        benchmark::DoNotOptimize(drawn.pixels.data());
    }
}

// The curve's point of a budget: three pictures and six figures.
void curvePoint(benchmark::State& state, const Image& plain, int budget) {
    for (auto _ : state) {
        CurvePoint point;
        if (!measureBudget(plain, budget, GridLevels::cut, point)) state.SkipWithError("too many pixels");
        benchmark::DoNotOptimize(point.psnr.data());
    }
}

// Hovering a swatch: the pixels of the adaptive picture's most common color lit in it and in
// the plain picture.
void litSwatch(benchmark::State& state, const Image& plain) {
    Image picture;
    std::vector<Pixel> palette;
    adaptivePicture(plain, 64, picture, palette);
    const std::vector<uint64_t> counts = paletteCounts(picture, palette);
    const Pixel color = palette[static_cast<size_t>(std::max_element(counts.begin(), counts.end()) - counts.begin())];
    for (auto _ : state) {
        const std::vector<uint8_t> mask = colorMask(picture, color);
        Image lit = litPicture(picture, mask, color), plainLit = litPicture(plain, mask, color);
        benchmark::DoNotOptimize(lit.pixels.data());
        benchmark::DoNotOptimize(plainLit.pixels.data());
    }
}

// 'e' on the adaptive quarter at 64 colors: the scale and the map.
void errorMap(benchmark::State& state, const Image& plain) {
    Image picture;
    std::vector<Pixel> palette;
    adaptivePicture(plain, 64, picture, palette);
    for (auto _ : state) {
        Image map = heatMap(picture, plain, heatScale(picture, plain));
        benchmark::DoNotOptimize(map.pixels.data());
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (argc != 2) {
        std::fputs("usage: budget_benchmark PHOTO.bmp [benchmark options]\n", stderr);
        return 2;
    }
    static Image plain;
    if (plain.loadTrueColor(argv[1]) != 0) {
        std::fprintf(stderr, "budget_benchmark: cannot read %s\n", argv[1]);
        return 1;
    }
    benchmark::RegisterBenchmark("copy", [](benchmark::State& state) { copy(state, plain); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
                ->MeasureProcessCPUTime();
    benchmark::RegisterBenchmark("litSwatch", [](benchmark::State& state) { litSwatch(state, plain); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
                ->MeasureProcessCPUTime();
    benchmark::RegisterBenchmark("errorMap", [](benchmark::State& state) { errorMap(state, plain); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
                ->MeasureProcessCPUTime();
    using Work = void (*)(benchmark::State&, const Image&, int);
    const std::pair<const char*, Work> kinds[] = {
        {"grid", grid},       {"adaptive", adaptive}, {"step", step}, {"stepByRgb", stepByRgb},
        {"figures", figures}, {"diffused", diffused}, {"curvePoint", curvePoint}};
    for (const auto& [name, work] : kinds) {
        for (const int budget : kCurveBudgets) {
            benchmark::RegisterBenchmark((std::string(name) + "/" + std::to_string(budget)).c_str(),
                                         [work, budget](benchmark::State& state) { work(state, plain, budget); })
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->MeasureProcessCPUTime();
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
