// What GLUT's thread does per frame while the window works, for a 4000 x 3000 picture and one of
// about 100 MP: the four boxes copied out of the stand-ins made with each picture (before its
// fitted copy exists), out of the fitted copies, and at 1:1 out of the pictures themselves, the
// three 64-color ones kept as palette indices. Against a memcpy of the same bytes in the same
// iterations (vs_memcpy, 1.0: as fast as memcpy), so that the ratio holds on a busy machine.
// Also, on the work thread, what a stand-in and an indexed copy of a picture cost, against a
// copy of the picture (vs_copy). Run on one core and on two with bench/run-window-work.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/window_bench_support.h"
#include "image/pixel_rules.h"
#include "viewer/indexed_picture.h"
#include "viewer/picture_view.h"
#include "viewer/scaled_picture.h"

using namespace colorquant;

namespace {

const std::array<Extent, 2> kPictures{Extent{4000, 3000}, Extent{11600, 8640}};
const Extent kBox{360, 270};

// The plain picture in RGB and three pictures on the reduced grid as indices, as the window
// holds them.
struct Held {
    Image plain;
    std::array<IndexedPicture, 3> indexed;
    std::array<ScaledPicture, 4> standIns, fitted;

    explicit Held(Extent size) {
        plain = paintPicture(static_cast<int32_t>(size.width), static_cast<int32_t>(size.height));
        Image reduced = plain;
        for (Pixel& p : reduced.pixels) p = reduceColor(p);
        for (IndexedPicture& picture : indexed) indexedFrom(reduced, reducedGridPalette(), picture);
        standIns[0].reset(plain);
        fitted[0].reset(plain);
        for (size_t i = 0; i < 3; ++i) {
            standIns[i + 1].reset(indexed[i]);
            fitted[i + 1].reset(indexed[i]);
        }
        for (ScaledPicture& scaled : standIns) scaled.prepareStandIn(kBox);
        for (ScaledPicture& scaled : fitted) scaled.prepare(kBox);
    }
};

Held& held(int64_t which) {
    static std::array<std::unique_ptr<Held>, 2> pictures;
    auto& slot = pictures[static_cast<size_t>(which)];
    if (!slot) slot = std::make_unique<Held>(kPictures[static_cast<size_t>(which)]);
    return *slot;
}

std::string sizeName(int64_t which) {
    return std::to_string(kPictures[static_cast<size_t>(which)].width) + "x" +
           std::to_string(kPictures[static_cast<size_t>(which)].height);
}

// range(0): the picture; range(1): 0 stand-ins, 1 fitted copies, 2 at 1:1 from the pictures.
void frameOfFourBoxes(benchmark::State& state) {
    Held& pictures = held(state.range(0));
    const int64_t kind = state.range(1);
    PictureView view;
    if (kind == 2) {
        view.fitted = false;
        view.exponent = 0;
        view.left = kPictures[static_cast<size_t>(state.range(0))].width / 2;
        view.bottom = kPictures[static_cast<size_t>(state.range(0))].height / 2;
    }
    const std::array<ScaledPicture, 4>& scaled = kind == 0 ? pictures.standIns : pictures.fitted;
    state.SetLabel(sizeName(state.range(0)) + (kind == 0 ? ", stand-ins" : kind == 1 ? ", fitted" : ", 1:1"));
    // A stand-in is shown while the fitted copy is for another box.
    const Extent shownBox = kBox;
    Image shown;
    timeAgainstMemcpy(state, 4 * static_cast<size_t>(kBox.width * kBox.height) * sizeof(Pixel), [&] {
        for (const ScaledPicture& picture : scaled) {
            picture.copyShownPart(view, shownBox, shown);
            benchmark::DoNotOptimize(shown.pixels.data());
        }
    });
}

// A copy of the picture before each run of the work: vs_copy.
template <typename Work>
void timeAgainstCopy(benchmark::State& state, const Image& picture, Work work) {
    timeAgainst(
        state, "vs_copy",
        [&] {
            Image copy = picture;
            benchmark::DoNotOptimize(copy.pixels.data());
            return copy;
        },
        work);
}

// On the work thread, per picture made: its stand-in for the box, and its indices.
void standInOfAPicture(benchmark::State& state) {
    Held& pictures = held(state.range(0));
    state.SetLabel(sizeName(state.range(0)));
    timeAgainstCopy(state, pictures.plain, [&] {
        ScaledPicture scaled;
        scaled.reset(pictures.plain);
        scaled.prepareStandIn(kBox);
        benchmark::DoNotOptimize(&scaled);
    });
}

void indicesOfAPicture(benchmark::State& state) {
    Held& pictures = held(state.range(0));
    state.SetLabel(sizeName(state.range(0)));
    const Image reduced = expanded(pictures.indexed[0]);
    timeAgainstCopy(state, pictures.plain, [&] {
        IndexedPicture indexed;
        indexedFrom(reduced, reducedGridPalette(), indexed);
        benchmark::DoNotOptimize(indexed.indices.data());
    });
}

}  // namespace

BENCHMARK(frameOfFourBoxes)->ArgsProduct({{0, 1}, {0, 1, 2}})->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(standInOfAPicture)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(indicesOfAPicture)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
