// The in-memory picture: packed RGB pixels, bottom row first, and the BMP loaders that fill it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "image/failure.h"
#include "image/pixel.h"

namespace colorquant {

struct Image {
    int32_t height = 0;
    int32_t width = 0;
    // width * height pixels; element y * width + x is column x of row y, row 0 at the bottom.
    std::vector<Pixel> pixels;

    Image() = default;

    // Stores the color at (x, y); coordinates outside the picture are ignored.
    void setPixel(int32_t x, int32_t y, Pixel color);

    // Draws the picture one screen pixel per image pixel, lower-left corner at (x, y) in the
    // current coordinate system.
    void draw(float x, float y) const;

    // Each loader returns 0 on success and -1 on failure. A failed load leaves the image
    // exactly as it was; a successful one replaces width, height and pixels together.
    // Why the last load on this thread failed: lastLoadFailure().
    int loadTrueColor(const char* fileName);  // colors as stored
    int loadReduced(const char* fileName);    // each channel reduced to 0, 64, 128 or 192
    int loadReddened(const char* fileName);   // a dominant green replaced by blue
    // The true-color loaders read every supported BMP variant; this one only files that store
    // palette indices (1, 2, 4 or 8 bits, RLE too), whose palette colors it copies.
    int loadPalette(const char* fileName);
    // At most colorCount (1 to 256) colors chosen for this picture, each pixel shown in its
    // nearest one; a picture with no more colors than that comes back exactly.
    int loadAdaptive(const char* fileName, int colorCount = 64);
    // The palette loadAdaptive chooses for the picture, and no other color, each pixel drawn by
    // error diffusion so that areas keep their mean color; fails as loadAdaptive does.
    int loadDithered(const char* fileName, int colorCount = 64);
    // The reduced picture's 64 colors (0, 64, 128, 192 per channel), by error diffusion.
    int loadReducedDithered(const char* fileName);

    // value / 64 * 64: the four levels of the reduced picture.
    // Defined here so that the reducing loader can inline it for every channel of every pixel.
    static int32_t reduceLevel(int32_t value) { return value / 64 * 64; }
};

// The failure of the last load on this thread; its kind is FailureKind::none after a success.
const Failure& lastLoadFailure();
// For a pipeline that stands in for a loader and reports as the loaders do.
void setLastLoadFailure(Failure failure);

}  // namespace colorquant
