// The third stage of the adaptive palette: k-means over the histogram's cells. Each cell goes
// to its nearest center and each center moves to the exact mean of its pixels until nothing
// changes; then clusters are traded, two neighbours merged and the worst cluster split, as long
// as a trade lowers the squared error, which frees the palette from poor local minima.
#pragma once

#include <vector>

#include "image/quantize/color_histogram.h"
#include "image/pixel.h"
#include "image/quantize/palette_split.h"

// k-means from the given groups, then trades while one lowers the error. Returns each cell's
// final cluster.
CellGroups refineGroups(const std::vector<ColorCell>& cells, const CellGroups& firstGroups);

// k-means alone: for carrying clusters found on coarser cells over to finer ones.
CellGroups settleGroups(const std::vector<ColorCell>& cells, const CellGroups& firstGroups);

// The palette: one color per non-empty group, the rounded mean of its pixels.
std::vector<Pixel> meanColors(const std::vector<ColorCell>& cells, const CellGroups& groups);
