// Runs the adaptive palette on one BMP file and writes the result as a 24-bit BMP, so that the
// quality script can compare it with other quantizers:
//   quantize in.bmp out.bmp [colors]
// It prints the time taken by loadAdaptive, in milliseconds.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "image/bmp/bmp_encode.h"
#include "image/image.h"

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: quantize in.bmp out.bmp [colors]\n");
        return 2;
    }
    const int colors = argc == 4 ? std::atoi(argv[3]) : 64;
    Image image;
    const auto start = std::chrono::steady_clock::now();
    if (image.loadAdaptive(argv[1], colors) != 0) {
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
