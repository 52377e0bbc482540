// The second stage of the adaptive palette: a first division of the histogram's cells into
// groups, one per palette color, by repeatedly cutting the group whose best cut lowers the
// squared error most. The cut runs across the group's principal axis, the direction in which
// its colors spread most, at the point that leaves the least squared error on both sides.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "image/quantize/color_histogram.h"

namespace colorquant {

struct CellCut {
    size_t firstCount = 0;  // members[0, firstCount) form one side, the rest the other
    double gain = 0;        // how much the cut lowers the squared error; 0 if none does
};

// Reorders the members (indices into cells) along their principal axis and finds the best
// place to cut them there.
CellCut findBestCut(const std::vector<ColorCell>& cells, std::span<uint32_t> members);

struct CellGroups {
    std::vector<uint32_t> groupOf;  // one entry per cell
    size_t groupCount = 0;          // at most the limit asked for; fewer if the cells run out
};

CellGroups splitIntoGroups(const std::vector<ColorCell>& cells, size_t groupLimit);

}  // namespace colorquant
