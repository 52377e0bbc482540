// How far the adaptive palette stands from a local optimum: for each picture, the palette
// loadAdaptive's quantizer finds, then weighted k-means over the picture's exact colors run from
// that palette until a round raises the PSNR by less than 0.001 dB. Prints one row per picture:
//   converged_check colors picture.bmp...
// Each round maps every distinct color to its nearest center and puts each center at the exact
// mean of its pixels. The row gives the PSNR of the palette found, of the last centers rounded
// to whole values (the palette k-means ends at, each pixel drawn in its nearest entry), and of
// the last centers as they stand, which no palette of 8-bit colors can reach.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "image/image.h"
#include "image/quantize/color_quantize.h"

using namespace colorquant;

namespace {

struct CountedColor {
    Pixel color;
    uint32_t count = 0;
};

std::vector<CountedColor> distinctColors(const std::vector<Pixel>& pixels) {
    std::vector<uint32_t> count(size_t{1} << 24, 0);
    for (const Pixel p : pixels) ++count[uint32_t{p.red} << 16 | uint32_t{p.green} << 8 | p.blue];
    std::vector<CountedColor> colors;
    for (uint32_t key = 0; key < count.size(); ++key) {
        if (count[key] == 0) continue;
        Pixel color;
        color.red = static_cast<uint8_t>(key >> 16);
        color.green = static_cast<uint8_t>(key >> 8);
        color.blue = static_cast<uint8_t>(key);
        colors.push_back(CountedColor{color, count[key]});
    }
    return colors;
}

using Center = std::array<double, 3>;

double squared(Pixel a, const Center& b) {
    const double d0 = a.red - b[0];
    const double d1 = a.green - b[1];
    const double d2 = a.blue - b[2];
    return d0 * d0 + d1 * d1 + d2 * d2;
}

double psnrOfError(double squaredError, size_t pixelCount) {
    const double mse = squaredError / (3.0 * static_cast<double>(pixelCount));
    return mse == 0 ? INFINITY : 10 * std::log10(255.0 * 255.0 / mse);
}

// Per entry the pixel count and channel sums of the colors nearest to it, and the total error.
struct Round {
    std::vector<uint64_t> count;
    std::vector<std::array<uint64_t, 3>> sum;
    double error = 0;
};

Round assign(const std::vector<CountedColor>& colors, const std::vector<Center>& palette) {
    const size_t workers = std::max(1u, std::thread::hardware_concurrency());
    std::vector<Round> partial(workers);
    std::vector<std::thread> threads;
    for (size_t w = 0; w < workers; ++w) {
        threads.emplace_back([&, w] {
            Round& round = partial[w];
            round.count.assign(palette.size(), 0);
            round.sum.assign(palette.size(), {0, 0, 0});
            double error = 0;
            for (size_t i = w * colors.size() / workers; i < (w + 1) * colors.size() / workers; ++i) {
                const Pixel color = colors[i].color;
                size_t best = 0;
                double bestDistance = squared(color, palette[0]);
                for (size_t e = 1; e < palette.size(); ++e) {
                    const double d = squared(color, palette[e]);
                    if (d < bestDistance) {
                        bestDistance = d;
                        best = e;
                    }
                }
                const uint64_t n = colors[i].count;
                error += static_cast<double>(n) * bestDistance;
                round.count[best] += n;
                round.sum[best][0] += n * color.red;
                round.sum[best][1] += n * color.green;
                round.sum[best][2] += n * color.blue;
            }
            round.error = error;
        });
    }
    for (std::thread& t : threads) t.join();
    Round total = std::move(partial[0]);
    for (size_t w = 1; w < workers; ++w) {
        total.error += partial[w].error;
        for (size_t e = 0; e < palette.size(); ++e) {
            total.count[e] += partial[w].count[e];
            for (size_t c = 0; c < 3; ++c) total.sum[e][c] += partial[w].sum[e][c];
        }
    }
    return total;
}

// Entries that lost all their colors stay where they are.
std::vector<Center> means(const Round& round, const std::vector<Center>& palette) {
    std::vector<Center> next = palette;
    for (size_t e = 0; e < palette.size(); ++e) {
        const uint64_t n = round.count[e];
        if (n == 0) continue;
        for (size_t c = 0; c < 3; ++c) next[e][c] = static_cast<double>(round.sum[e][c]) / static_cast<double>(n);
    }
    return next;
}

struct Converged {
    double psnr = 0;  // of the last round's centers, as they stand
    double roundedPsnr = 0;  // of those centers rounded to whole values
    int rounds = 0;
};

// Lloyd's rounds from the given first assignment until one gains less than 0.001 dB.
Converged converge(const std::vector<CountedColor>& colors, std::vector<Center> palette, Round round, size_t pixelCount) {
    Converged result{psnrOfError(round.error, pixelCount), 0, 0};
    for (; result.rounds < 10000; ++result.rounds) {
        palette = means(round, palette);
        round = assign(colors, palette);
        const double next = psnrOfError(round.error, pixelCount);
        const double gain = next - result.psnr;
        result.psnr = std::max(result.psnr, next);
        if (!(gain >= 0.001)) break;
    }
    std::vector<Center> whole = palette;
    for (Center& center : whole) {
        for (double& value : center) value = std::floor(value + 0.5);
    }
    result.roundedPsnr = psnrOfError(assign(colors, whole).error, pixelCount);
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: converged_check colors picture.bmp...\n");
        return 2;
    }
    const int colorCount = std::atoi(argv[1]);
    std::printf("| picture | colors | distinct colors | found dB | converged, rounded | exact means | rounds |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    int status = 0;
    for (int a = 2; a < argc; ++a) {
        Image image;
        if (image.loadTrueColor(argv[a]) != 0) {
            std::fprintf(stderr, "converged_check: cannot read %s\n", argv[a]);
            status = 1;
            continue;
        }
        std::vector<Pixel> found;
        if (choosePalette(image.pixels, colorCount, found).failed()) {
            std::fprintf(stderr, "converged_check: no palette for %s\n", argv[a]);
            status = 1;
            continue;
        }
        const std::vector<CountedColor> colors = distinctColors(image.pixels);
        std::vector<Center> palette;
        for (const Pixel p : found) palette.push_back(Center{double(p.red), double(p.green), double(p.blue)});
        const Round first = assign(colors, palette);
        const size_t n = image.pixels.size();
        const double start = psnrOfError(first.error, n);
        const Converged exact = converge(colors, palette, first, n);
        std::printf("| %s | %d | %zu | %.3f | %.3f (%+.3f) | %.3f (%+.3f) | %d |\n", argv[a], colorCount, colors.size(),
                    start, exact.roundedPsnr, exact.roundedPsnr - start, exact.psnr, exact.psnr - start, exact.rounds);
        std::fflush(stdout);
    }
    return status;
}
