// The palette and the mapping alone (quantizeToIndices) on pictures already in memory, against a
// copy of the same pixels timed in the same run: what the quantizer costs apart from reading and
// writing files, at the small and middle sizes where its fixed costs show.
//
//   palette_stages [--colors N] [--repeat R] PICTURE...
// prints, per picture, the median of R runs in ms, the copy's median and their ratio, and a
// plain PSNR of the picture drawn in its palette and a checksum of the palette and indices
// (equal checksums: the same result).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "image/image.h"
#include "image/quantize/color_quantize.h"

using namespace colorquant;

namespace {

using Clock = std::chrono::steady_clock;

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The plain PSNR of the picture drawn in its palette, over the three channels.
double psnrOf(const std::vector<Pixel>& pixels, const std::vector<Pixel>& palette, const std::vector<uint8_t>& indices) {
    double squared = 0;
    for (size_t i = 0; i < pixels.size(); ++i) {
        const Pixel a = pixels[i];
        const Pixel b = palette[indices[i]];
        const double d[3] = {double(a.red) - b.red, double(a.green) - b.green, double(a.blue) - b.blue};
        squared += d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    }
    const double mse = squared / (3.0 * static_cast<double>(pixels.size()));
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

uint64_t checksumOf(const std::vector<Pixel>& palette, const std::vector<uint8_t>& indices) {
    uint64_t hash = 1469598103934665603u;
    auto add = [&](uint8_t byte) { hash = (hash ^ byte) * 1099511628211u; };
    for (const Pixel& color : palette) {
        add(color.red);
        add(color.green);
        add(color.blue);
    }
    for (const uint8_t index : indices) add(index);
    return hash;
}

}  // namespace

int main(int argc, char** argv) {
    int colors = 64;
    int repeat = 11;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--colors") == 0 && i + 1 < argc) {
            colors = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc) {
            repeat = std::max(1, std::atoi(argv[++i]));
        } else {
            files.emplace_back(argv[i]);
        }
    }
    if (files.empty()) {
        std::fprintf(stderr, "usage: palette_stages [--colors N] [--repeat R] PICTURE...\n");
        return 2;
    }
    for (const std::string& file : files) {
        Image image;
        if (image.loadTrueColor(file.c_str()) != 0) {
            std::fprintf(stderr, "cannot load %s\n", file.c_str());
            return 1;
        }
        std::vector<Pixel> copy(image.pixels.size());
        std::vector<double> quantizeMs;
        std::vector<double> copyMs;
        std::vector<Pixel> palette;
        std::vector<uint8_t> indices;
        for (int r = 0; r < repeat; ++r) {
            const auto start = Clock::now();
            std::memcpy(copy.data(), image.pixels.data(), image.pixels.size() * sizeof(Pixel));
            const auto middle = Clock::now();
            if (quantizeToIndices(image.pixels, colors, palette, indices).failed()) {
                std::fprintf(stderr, "cannot quantize %s\n", file.c_str());
                return 1;
            }
            const auto end = Clock::now();
            copyMs.push_back(std::chrono::duration<double, std::milli>(middle - start).count());
            quantizeMs.push_back(std::chrono::duration<double, std::milli>(end - middle).count());
        }
        const double q = median(quantizeMs);
        const double c = median(copyMs);
        std::printf("%s %dx%d colors %d: %.2f ms, copy %.3f ms (%.1f), PSNR %.3f dB, checksum %016llx\n",
                    std::filesystem::path(file).stem().c_str(), image.width, image.height, colors, q, c, q / c,
                    psnrOf(image.pixels, palette, indices), static_cast<unsigned long long>(checksumOf(palette, indices)));
    }
    return 0;
}
