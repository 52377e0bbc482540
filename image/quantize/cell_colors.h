// Points finer than the histogram's coarse cells where the palette needs them: the cells that
// straddle the border between two palette colors replaced by their exact colors, counted in a
// pass over the pixels of those cells alone, the others kept whole.
#pragma once

#include <cstdint>
#include <vector>

#include "image/pixel.h"
#include "image/quantize/color_histogram.h"
#include "image/quantize/color_vector.h"

namespace colorquant {

struct FinerCells {
    std::vector<ColorCell> cells;  // in the histogram's order, each split cell's colors in its place
    std::vector<uint32_t> cellOf;  // for each, the histogram cell it lies in
};

// For each cell of a histogram counted by coarse cells, whether some color of it lies at least
// as near another center as its own group's: the cells whose colors a k-means run on whole
// cells cannot part. Only cells of at least 3/8 of the average cell's pixels are looked at:
// what parting a cell can gain grows with its pixels, and the many sparse cells on borders would
// cost more to count again than they gain. centers holds one per group, infinitely far for a
// group without cells.
std::vector<bool> cellsOnBorders(const ColorHistogram& histogram, const std::vector<uint32_t>& groupOf,
                                 const std::vector<Vector3>& centers);

// histogram was counted by coarse cells from these pixels (cells[i] is the coarse cell
// occupiedCoarse[i]); split holds one flag per cell. Throws std::bad_alloc when memory runs out.
FinerCells splitCells(PixelSpan pixels, const ColorHistogram& histogram, const std::vector<bool>& split);

}  // namespace colorquant
