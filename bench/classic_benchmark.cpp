// The classic palettes and ditherings on a photograph at the window's two sizes of interest:
// 768 x 512 (a picture that fits a classroom window) and 4000 x 3000 (a 12 MP photograph), the
// photograph resampled bilinearly to each. Every palette at 16 and 256 colors, against the
// adaptive palette at the same budget in the same run ("vs_adaptive": the ratio of times); every
// dithering in the 64 colors of the median cut, against drawing each pixel in its nearest color
// ("vs_nearest").
//
//   classic_benchmark PHOTO [benchmark options]
//   classic_benchmark --psnr PHOTO...
//       the PSNR (plain RGB) of each palette and the adaptive one at 16, 64 and 256 colors,
//       every pixel in its nearest color, on each photograph as it is
// bench/run-classic runs it on one core and on all.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <cstdio>
#include <string>
#include <vector>

#include "image/image.h"
#include "image/quantize/classic_dithering.h"
#include "image/quantize/classic_palettes.h"
#include "image/quantize/color_quantize.h"

using namespace colorquant;

namespace {

using Clock = std::chrono::steady_clock;

// Pixels lie row by row from the first row, width * height of them, so pixel (x, y) is at y *
// width + x.
struct Picture {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<Pixel> pixels;
};

// Each target pixel's center is carried back into the photograph and the four pixels around that
// point are mixed by distance. Only those four are read, however strong the reduction: from 6000
// columns to 768 the points are about 7.8 pixels apart and the pixels between them don't count.
// The photograph needs at least one row and one column for the clamps to have a range.
Picture resampled(const Image& photo, int32_t width, int32_t height) {
    Picture out{width, height, std::vector<Pixel>(static_cast<size_t>(width) * static_cast<size_t>(height))};
    const auto at = [&](int32_t x, int32_t y) { return photo.pixels[static_cast<size_t>(y) * static_cast<size_t>(photo.width) + static_cast<size_t>(x)]; };
    for (int32_t y = 0; y < height; ++y) {
        // The halves align pixel centers instead of corners. Halving 1024 rows to 512, row 0 gives
        // 0.5 * 2 - 0.5 = 0.5, midway between source rows 0 and 1.
        const double fy = (y + 0.5) * photo.height / height - 0.5;
        // When enlarging, the first rows fall before the source's first center (fy = -0.25 at
        // twice the size) and the last ones beyond its last. Clamping the rows and the weight
        // repeats the edge row there instead of reading outside the picture.
        const int32_t y0 = std::clamp(static_cast<int32_t>(fy), 0, photo.height - 1), y1 = std::min(y0 + 1, photo.height - 1);
        const double wy = std::clamp(fy - y0, 0.0, 1.0);
        for (int32_t x = 0; x < width; ++x) {
            const double fx = (x + 0.5) * photo.width / width - 0.5;
            const int32_t x0 = std::clamp(static_cast<int32_t>(fx), 0, photo.width - 1), x1 = std::min(x0 + 1, photo.width - 1);
            const double wx = std::clamp(fx - x0, 0.0, 1.0);
            // The channel comes as a pointer to member, so one formula with the same weights
            // serves red, green and blue.
            const auto mix = [&](uint8_t Pixel::*channel) {
                const double top = at(x0, y0).*channel * (1 - wx) + at(x1, y0).*channel * wx;
                const double bottom = at(x0, y1).*channel * (1 - wx) + at(x1, y1).*channel * wx;
                // The cast truncates, so 0.5 is added to round to nearest. The weights sum to 1,
                // so a mix of 255s gives 255.5 at most and still fits the byte.
                return static_cast<uint8_t>(top * (1 - wy) + bottom * wy + 0.5);
            };
            Pixel& p = out.pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
            p.red = mix(&Pixel::red);
            p.green = mix(&Pixel::green);
            p.blue = mix(&Pixel::blue);
        }
    }
    return out;
}

// Runs the baseline and then the work in every iteration, so that a slow spell of the machine
// tends to hit both. The ratio comes from this function's own clock readings, not from the
// library's timer: 300 ms of work against 200 ms of baseline gives 1.5.
template <typename Work, typename Baseline>
void timedAgainst(benchmark::State& state, const char* ratioName, Work work, Baseline baseline) {
    double workSeconds = 0, baselineSeconds = 0;
    for (auto _ : state) {
        // Pausing keeps the baseline out of the time the library reports, which is the work's
        // alone.
        state.PauseTiming();
        const auto b0 = Clock::now();
        baseline();
        baselineSeconds += std::chrono::duration<double>(Clock::now() - b0).count();
        state.ResumeTiming();
        const auto w0 = Clock::now();
        work();
        workSeconds += std::chrono::duration<double>(Clock::now() - w0).count();
    }
    // A ratio of totals, not a mean of the iterations' ratios, so one odd short iteration weighs
    // little.
    state.counters[ratioName] = workSeconds / baselineSeconds;
    state.counters["baseline_ms"] = 1000 * baselineSeconds / static_cast<double>(state.iterations());
}

// The pixels are passed as a single row, since without dithering a pixel's place has no bearing on
// its nearest color. Their number must therefore fit in int32_t, and the byte indices limit the
// palette to 256 colors.
double psnrOf(const std::vector<Pixel>& pixels, const std::vector<Pixel>& palette) {
    std::vector<uint8_t> indices;
    drawInPalette(Dithering::none, pixels, static_cast<int32_t>(pixels.size()), 1, palette, indices);
    double sum = 0;
    for (size_t i = 0; i < pixels.size(); ++i) {
        const Pixel a = pixels[i], b = palette[indices[i]];
        const double dr = a.red - b.red, dg = a.green - b.green, db = a.blue - b.blue;
        sum += dr * dr + dg * dg + db * db;
    }
    const double mean = sum / (3.0 * static_cast<double>(pixels.size()));
    // The floor keeps the logarithm finite when every pixel is met exactly: the figure is then
    // about 168 dB. A mean squared error of 65.025 gives 30 dB.
    return 10 * std::log10(255.0 * 255.0 / std::max(mean, 1e-12));
}

// The header's column names are written by hand, so they must stay in the order of
// kClassicPalettes, with the adaptive palette last. The first unreadable photograph ends the run,
// leaving the rows already printed.
int printPsnr(int count, char** files) {
    std::printf("| photograph | colors | popularity | median cut | octree | k-means | adaptive |\n|---|---|---|---|---|---|---|\n");
    for (int f = 0; f < count; ++f) {
        Image photo;
        if (photo.loadTrueColor(files[f]) != 0) {
            std::fprintf(stderr, "classic_benchmark: cannot read %s\n", files[f]);
            return 1;
        }
        for (const int colors : {16, 64, 256}) {
            std::printf("| %s | %d |", std::filesystem::path(files[f]).filename().c_str(), colors);
            for (const ClassicPalette algorithm : kClassicPalettes) {
                std::printf(" %.2f |", psnrOf(photo.pixels, classicPalette(algorithm, photo.pixels, colors)));
            }
            std::vector<Pixel> palette;
            if (choosePalette(photo.pixels, colors, palette).failed()) return 1;
            std::printf(" %.2f |\n", psnrOf(photo.pixels, palette));
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Handled before the benchmark library sees the arguments, since everything after --psnr is a
    // photograph.
    if (argc >= 3 && std::string(argv[1]) == "--psnr") return printPsnr(argc - 2, argv + 2);
    // Initialize takes the library's own options out of argv, so the count checked next covers
    // just the program name and the photograph.
    benchmark::Initialize(&argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: classic_benchmark PHOTO [benchmark options]\n");
        return 2;
    }
    Image photo;
    if (photo.loadTrueColor(argv[1]) != 0) {
        std::fprintf(stderr, "classic_benchmark: cannot read %s\n", argv[1]);
        return 1;
    }
    // The registered closures hold references to these elements and run only in
    // RunSpecifiedBenchmarks. Both pictures must be added before the loop below takes any
    // reference, as a growing vector would move them.
    static std::vector<Picture> pictures;
    pictures.push_back(resampled(photo, 768, 512));
    pictures.push_back(resampled(photo, 4000, 3000));
    for (const Picture& picture : pictures) {
        const std::string size = std::to_string(picture.width) + "x" + std::to_string(picture.height);
        for (const int colors : {16, 256}) {
            for (const ClassicPalette algorithm : kClassicPalettes) {
                // The picture is captured by reference to avoid copying 12 million pixels per
                // benchmark; algorithm and colors by value, because the loop variables are gone
                // when the closure runs.
                benchmark::RegisterBenchmark(("palette/" + size + "/" + nameOf(algorithm) + "/" + std::to_string(colors)).c_str(),
                                             [&picture, algorithm, colors](benchmark::State& state) {
                                                 timedAgainst(
                                                     state, "vs_adaptive",
                                                     [&] { benchmark::DoNotOptimize(classicPalette(algorithm, picture.pixels, colors)); },
                                                     [&] {
                                                         std::vector<Pixel> palette;
                                                         benchmark::DoNotOptimize(
                                                             choosePalette(picture.pixels, colors, palette));
                                                     });
                                             })
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime();
            }
        }
        // Chosen once per size while registering, so its cost enters no timing, and each closure
        // keeps its own copy because this vector ends with the loop's turn.
        const std::vector<Pixel> palette = classicPalette(ClassicPalette::medianCut, picture.pixels, 64);
        for (const Dithering dithering : kDitherings) {
            benchmark::RegisterBenchmark(("dithering/" + size + "/" + nameOf(dithering) + "/64").c_str(),
                                         [&picture, palette, dithering](benchmark::State& state) {
                                             // Declared outside the timed calls so that their
                                             // storage can carry over from one iteration to the
                                             // next.
                                             std::vector<uint8_t> indices, nearest;
                                             timedAgainst(
                                                 state, "vs_nearest",
                                                 [&] { drawInPalette(dithering, picture.pixels, picture.width, picture.height, palette, indices); },
                                                 [&] { drawInPalette(Dithering::none, picture.pixels, picture.width, picture.height, palette, nearest); });
                                         })
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
