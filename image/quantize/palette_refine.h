// The third stage of the adaptive palette: the first groups refined by k-means over the
// histogram's cells (palette_kmeans), then by trades between clusters (palette_trades) as long
// as one lowers the squared error, then small groups far from every palette color given
// entries of their own (palette_far_colors).
#pragma once

#include <vector>

#include "image/quantize/color_histogram.h"
#include "image/quantize/palette_kmeans.h"
#include "image/pixel.h"
#include "image/quantize/palette_split.h"

namespace colorquant {

// k-means from the given groups, then trades while one lowers the error (and while their cost,
// in cells judged, stays within tradeWork), then the far groups' entries. Returns each cell's
// final cluster.
CellGroups refineGroups(const std::vector<ColorCell>& cells, const CellGroups& firstGroups,
                        uint64_t tradeWork = UINT64_MAX);

// k-means alone: for carrying clusters found on coarser cells over to finer ones.
CellGroups settleGroups(const std::vector<ColorCell>& cells, const CellGroups& firstGroups, int rounds);

// The same from bounds that held for the groups' means, and each cell's bounds at the end: for
// carrying clusters over to finer points once more.
struct SettledGroups {
    CellGroups groups;
    CellBounds bounds;
    std::vector<Vector3> centers;  // each group's exact mean; infinitely far for a group without cells
};
SettledGroups settleGroups(const std::vector<ColorCell>& cells, const CellGroups& firstGroups, int rounds,
                           CellBounds bounds);

// The palette: one color per non-empty group, the rounded mean of its pixels.
std::vector<Pixel> meanColors(const std::vector<ColorCell>& cells, const CellGroups& groups);

}  // namespace colorquant
