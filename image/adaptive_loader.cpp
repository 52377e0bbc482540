/*
 * Decodes and quantizes into a local picture and commits it last, so a count out of range, a
 * failed read or bad_alloc returns -1 before this image is touched.
 */
#include <new>
#include <utility>

#include "image/color_quantize.h"
#include "image/picture_load.h"

int Image::loadAdaptive(const char* fileName, int colorCount) {
    if (colorCount < kMinPaletteColors || colorCount > kMaxPaletteColors) return -1;
    DecodedBmp picture;
    if (!readBmpFile(fileName, picture)) return -1;
    try {
        quantizeColors(picture.pixels, colorCount);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    commitPicture(*this, std::move(picture));
    return 0;
}
