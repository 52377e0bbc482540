// What the viewer's CPU does for one redraw of the four boxes, and once per load, for a
// 4000 x 3000 picture: the shown part of each box copied out of its ready-made scale after a
// wheel step or a drag, and the fitted and halved copies made after a load. Each iteration
// also copies the same bytes with memcpy, timed on its own, so the ratio vs_memcpy holds on a
// busy machine (1.0: as fast as memcpy). Also the window's own jobs: a load (the pictures of one
// decode and their captions' figures) and the first 'f' after it (the two diffused pictures and
// their figures), against the decode alone in the same iterations (vs_load). Run on one core
// with taskset -c N.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "image/bmp/bmp_encode.h"
#include "bench/window_bench_support.h"
#include "support/temp_folder.h"
#include "image/pixel_rules.h"
#include "viewer/picture_pipeline.h"
#include "viewer/picture_view.h"
#include "viewer/scaled_picture.h"

using namespace colorquant;

namespace {

using Clock = std::chrono::steady_clock;

// Four pictures of the size, as the viewer holds them after a load.
struct FourPictures {
    std::array<Image, 4> pictures;
    std::array<ScaledPicture, 4> scaled;

    explicit FourPictures(Extent box) {
        pictures[0] = paintPicture(4000, 3000);
        pictures[1] = pictures[0];
        for (Pixel& p : pictures[1].pixels) p = reduceColor(p);
        pictures[2] = pictures[0];
        for (Pixel& p : pictures[2].pixels) p = reddenColor(p);
        // The adaptive picture's colors do not change what a copy costs.
        pictures[3] = pictures[1];
        prepare(box);
    }
    void prepare(Extent box) {
        for (size_t i = 0; i < 4; ++i) scaled[i].reset(pictures[i]);
        prepareTogether(scaled, box);
    }
};

const Extent kPicture{4000, 3000};
// The boxes of an 800 x 600 window and of a full-HD one.
const Extent kBoxes[] = {{360, 270}, {864, 486}};

FourPictures& fourPictures(Extent box) {
    static FourPictures small(kBoxes[0]);
    static FourPictures large(kBoxes[1]);
    return box == kBoxes[0] ? small : large;
}

std::string scaleName(const PictureView& view) {
    if (view.fitted) return "fit";
    if (view.exponent >= 0) return std::to_string(1 << view.exponent);
    return "1/" + std::to_string(1 << -view.exponent);
}

size_t fourBoxBytes(Extent box) { return 4 * static_cast<size_t>(box.width * box.height) * sizeof(Pixel); }

// Redraws in the box of range(0), after range(1) wheel steps in from the fit about the box's
// middle; before each, moveView may move the view as a drag does.
template <typename MoveView>
void timeRedraws(benchmark::State& state, MoveView moveView) {
    const Extent box = kBoxes[state.range(0)];
    FourPictures& four = fourPictures(box);
    PictureView view;
    for (int64_t step = 0; step < state.range(1); ++step) zoomIn(view, kPicture, box, box.width / 2, box.height / 2);
    state.SetLabel("box " + std::to_string(box.width) + "x" + std::to_string(box.height) + ", scale " + scaleName(view));
    Image shown;
    timeAgainstMemcpy(state, fourBoxBytes(box), [&] {
        moveView(view, box);
        for (const ScaledPicture& scaled : four.scaled) {
            scaled.copyShownPart(view, box, shown);
            benchmark::DoNotOptimize(shown.pixels.data());
        }
    });
}

void redrawAfterWheelSteps(benchmark::State& state) {
    timeRedraws(state, [](PictureView&, Extent) {});
}

// During a drag the view moves a few pixels before every redraw, to and fro.
void redrawDuringDrag(benchmark::State& state) {
    int64_t stroke = 0;
    timeRedraws(state, [&stroke](PictureView& view, Extent box) {
        const int64_t direction = (stroke++ / 50) % 2 == 0 ? 1 : -1;
        panView(view, kPicture, box, 7 * direction, 3 * direction);
    });
}

// Once per load (and per window size): the fitted copy and the halvings of all four pictures,
// side by side where there are cores for it.
void prepareAfterLoad(benchmark::State& state) {
    const Extent box = kBoxes[state.range(0)];
    FourPictures& four = fourPictures(box);
    state.SetLabel("box " + std::to_string(box.width) + "x" + std::to_string(box.height));
    timeAgainstMemcpy(state, 4 * four.pictures[0].pixels.size() * sizeof(Pixel), [&] { four.prepare(box); });
}

// The painted picture as a 24-bit BMP in a temporary folder of this run's own (two runs side by
// side never share it), written once and removed at exit.
const char* pictureFile() {
    static const TempFolder folder;
    static const std::string file = [] {
        const std::string name = folder.file("view_benchmark.bmp").string();
        if (!writeBmp24(name.c_str(), paintPicture(4000, 3000))) std::fprintf(stderr, "cannot write %s\n", name.c_str());
        return name;
    }();
    return file.c_str();
}

// Each iteration decodes the file, then does the work on that picture; both timed, the work
// reported, vs_load its time over the decode's.
template <typename Work>
void timeAgainstLoad(benchmark::State& state, Work work) {
    double loadSeconds = 0, workSeconds = 0;
    for (auto _ : state) {
        Image plain;
        const auto start = Clock::now();
        if (plain.loadTrueColor(pictureFile()) != 0) {
            state.SkipWithError("the picture does not load");
            return;
        }
        const auto loaded = Clock::now();
        work(plain);
        const auto done = Clock::now();
        loadSeconds += std::chrono::duration<double>(loaded - start).count();
        const double seconds = std::chrono::duration<double>(done - loaded).count();
        workSeconds += seconds;
        state.SetIterationTime(seconds);
    }
    state.counters["vs_load"] = workSeconds / loadSeconds;
}

// The window's load job, steps and all: its own decode, the four pictures and their figures.
void captionsPerLoad(benchmark::State& state) {
    timeAgainstLoad(state, [](const Image&) {
        size_t steps = 0;
        readPictures({pictureFile()}, false, [&steps](PictureStep step) {
            benchmark::DoNotOptimize(step.pieces.data());
            ++steps;
        });
        benchmark::DoNotOptimize(steps);
    });
}

// The first 'f' after a load: the window's diffusion job, both pictures and their figures.
void diffusedOnFirstF(benchmark::State& state) {
    static const std::vector<Pixel> palette = [] {
        std::vector<Pixel> adaptive;
        readPictures({pictureFile()}, false, [&adaptive](const PictureStep& step) {
            for (const MadePiece& piece : step.pieces)
                if (piece.kind == kAdaptive && piece.indexed) adaptive = piece.indexed->palette;
        });
        return adaptive;
    }();
    timeAgainstLoad(state, [](const Image& plain) {
        diffusePictures(plain, palette, [](PictureStep step) { benchmark::DoNotOptimize(step.pieces.data()); });
    });
}

}  // namespace

// Steps from the fit of 0.09 (0.216 in the larger box): 1/8 (1/4), 1/4 (1/2), 1/2 (1), 1 (2),
// then closer up to 16.
BENCHMARK(redrawAfterWheelSteps)
    ->ArgsProduct({{0, 1}, {0, 1, 2, 3, 4, 5, 8}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(redrawDuringDrag)->ArgsProduct({{0, 1}, {3, 4, 5}})->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(prepareAfterLoad)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(captionsPerLoad)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(diffusedOnFirstF)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

BENCHMARK_MAIN();
