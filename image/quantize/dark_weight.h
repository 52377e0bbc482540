// How much a color's pixels count in the palette's search by how dark it is. Near black the eye
// tells apart steps of a few values that a palette placed by RGB differences merges: dark
// tones weigh more, so that they draw more of the palette's colors. Whole-number weights keep
// the cells' sums exact, so the search's result does not depend on the order of its sums.
#pragma once

#include <cstdint>
#include <vector>

#include "image/quantize/color_histogram.h"

namespace colorquant {

// The weight of every color of a coarse cell, judged at its middle: kDarkWeightBase for tones
// of L* 30 and above, up to twice that near black.
inline constexpr uint64_t kDarkWeightBase = 4;
uint64_t darkWeightOfCell(uint32_t coarseCell);

// A cell's count and sums multiplied by the weight of the coarse cell its colors lie in, its
// mean unchanged.
void weighCell(ColorCell& cell);
void weighCells(std::vector<ColorCell>& cells);

}  // namespace colorquant
