// A picture of at most 256 colors kept as one palette index a pixel, a third of its RGB bytes,
// so that the window can hold its four 64-color pictures in little more than one picture's room.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "image/image.h"

namespace colorquant {

struct IndexedPicture {
    int32_t width = 0;
    int32_t height = 0;
    // width * height indices, bottom row first as in Image.
    std::vector<uint8_t> indices;
    std::vector<Pixel> palette;
};

// The picture whose every pixel is one of palette's colors (at most 256) as indices into it; the
// first entry of a color that stands twice. False where a pixel is of none of them.
bool indexedFrom(const Image& picture, const std::vector<Pixel>& palette, IndexedPicture& out);
// The same for the work threads, of a picture drawn in palette's colors, so that a false there
// can only mean a picture the pipeline did not make whole: std::bad_alloc, which they report as
// memory running out, as they do for any picture they cannot make.
std::shared_ptr<const IndexedPicture> indexedOf(const Image& picture, const std::vector<Pixel>& palette);

// Each index made the first entry of its color, where the palette holds a color twice, so that
// a swatch's pixels are all of its color's (as indexedFrom gives them).
void useFirstEntries(IndexedPicture& picture);

// The 64 colors of the reduced grid (0, 64, 128, 192 per channel), red slowest.
std::vector<Pixel> reducedGridPalette();

// The picture's row y in RGB, written into scratch (width pixels).
const Pixel* expandedRow(const IndexedPicture& picture, int64_t y, std::vector<Pixel>& scratch);

Image expanded(const IndexedPicture& picture);

}  // namespace colorquant
