// The first stage of the adaptive palette: a picture's colors gathered into cells, each with
// its pixel count and the exact sum of its colors. The palette is chosen from these cells
// instead of from every pixel, which keeps its cost independent of the picture's size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "image/pixel.h"
#include "image/quantize/cell_geometry.h"
#include "image/quantize/color_vector.h"

namespace colorquant {

struct ColorCell {
    uint64_t count = 0;
    uint64_t sum[3] = {0, 0, 0};  // of the red, green and blue values of its pixels
    Vector3 mean = {0, 0, 0};
};

struct ColorHistogram {
    std::vector<ColorCell> cells;           // the occupied cells, in color order
    std::vector<uint32_t> occupiedCoarse;   // every coarse cell holding a pixel, ascending
    std::vector<uint32_t> occupiedCount;    // the number of pixels in each of those
    // Each cell is one exact color. That is so when the picture has few enough coarse cells to
    // count its colors one by one (exactCellLimit below); then cells.size() is the number of
    // distinct colors.
    bool exactColors = false;
};

// Pictures with at most this many occupied coarse cells are counted color by color: their
// colors crowd into a small part of the cube, where cells of 4 values are too coarse to place
// the palette well. Each worker's table then takes 64 counts per cell, as much as a coarse one.
inline constexpr size_t kExactCountCellLimit = 16384;
// The most a caller may ask for instead: a table of 64 counts for each of this many cells is
// as much as one worker holds.
inline constexpr size_t kMaxExactCountCellLimit = 32768;

// Most pictures are counted in one pass over the pixels, 64 counts for each coarse cell met,
// which gives the exact colors and the coarse cells alike; pictures with very many coarse
// cells are counted by coarse cells alone. Either way the result is the same.
// exactCellLimit, at most kMaxExactCountCellLimit, is the most coarse cells a picture may occupy
// to be counted color by color. Throws std::bad_alloc when memory runs out.
ColorHistogram buildColorHistogram(PixelSpan pixels, size_t exactCellLimit = kExactCountCellLimit);

// The cells merged into boxes of a grid, the finest grid that leaves at most `limit` of them:
// fewer points for the costly search for a palette, whose result the full cells then settle.
// A grid of n bits halves the color cube n times, cutting red, green and blue in turn; it is
// made of whole cells when n is at most finestBits (3 * kCellBits for coarse cells, 24 for
// exact colors).
struct MergedCells {
    std::vector<ColorCell> cells;
    std::vector<uint32_t> mergedOf;  // for each cell, the merged cell it went into
    uint32_t bits = 0;               // of the grid chosen
    std::vector<uint32_t> boxKeys;   // each merged cell's box, as the 24-bit key of its corner
};

MergedCells mergeCells(const std::vector<ColorCell>& cells, size_t limit, uint32_t finestBits);

// The same as mergeCells(merged.cells, limit, merged.bits), without sorting again: a merged
// cell's mean lies in its box, so it falls into the coarser box its box lies in, and the merged
// cells are already in the order of their boxes.
MergedCells coarsenCells(const MergedCells& merged, size_t limit);

}  // namespace colorquant
