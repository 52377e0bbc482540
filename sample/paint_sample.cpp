// Writes the sample picture as a 24-bit BMP: paint_sample [file], "ash1.bmp" by default.
#include <cstdio>

#include "image/bmp/bmp_encode.h"
#include "sample/sample_picture.h"

using namespace colorquant;

int main(int argc, char** argv) {
    const char* fileName = argc > 1 ? argv[1] : "ash1.bmp";
    if (!writeBmp24(fileName, paintSamplePicture())) {
        std::fprintf(stderr, "paint_sample: cannot write %s\n", fileName);
        return 1;
    }
    return 0;
}
