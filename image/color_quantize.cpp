/*
 * Reduces a picture's colors in place: a histogram is split into groups, these yield a palette,
 * and the pixels are mapped to it.
 */
#include "image/color_quantize.h"

#include "image/color_histogram.h"
#include "image/palette_mapping.h"
#include "image/palette_refine.h"
#include "image/palette_split.h"

void quantizeColors(std::vector<Pixel>& pixels, int colorCount) {
    const size_t limit = static_cast<size_t>(colorCount);
    const ColorHistogram histogram = buildColorHistogram(pixels);
    // With 200 exact colors and a limit of 256, the pixels stay unchanged.
    if (histogram.exactColors && histogram.cells.size() <= limit) return;
    const CellGroups groups = splitIntoGroups(histogram.cells, limit);
    const std::vector<Pixel> palette = refinePalette(histogram.cells, groups);
    mapToPalette(pixels, palette, histogram.occupiedCoarse);
}
