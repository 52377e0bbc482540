// Runs the adaptive palette on one BMP file and writes the result as a 24-bit BMP, so that the
// quality script can compare it with other quantizers:
//   quantize [--dither] in.bmp out.bmp [colors]
// --dither draws the pixels by error diffusion (loadDithered) instead of each in its nearest
// color (loadAdaptive). It prints the time taken by the loader, in milliseconds.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "image/bmp/bmp_encode.h"
#include "image/image.h"

using namespace colorquant;

int main(int argc, char** argv) {
    const bool dither = argc > 1 && std::strcmp(argv[1], "--dither") == 0;
    if (dither) {
        --argc;
        ++argv;
    }
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: quantize [--dither] in.bmp out.bmp [colors]\n");
        return 2;
    }
    const int colors = argc == 4 ? std::atoi(argv[3]) : 64;
    Image image;
    const auto start = std::chrono::steady_clock::now();
    const int loaded = dither ? image.loadDithered(argv[1], colors) : image.loadAdaptive(argv[1], colors);
    if (loaded != 0) {
        std::fprintf(stderr, "quantize: cannot quantize %s to %d colors\n", argv[1], colors);
        return 1;
    }
    const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
    if (!writeBmp24(argv[2], image)) {
        std::fprintf(stderr, "quantize: cannot write %s\n", argv[2]);
        return 1;
    }
    std::printf("%.1f\n", elapsed.count());
    return 0;
}
