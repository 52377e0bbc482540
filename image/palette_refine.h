// The third stage of the adaptive palette: k-means over the histogram's cells. Each cell goes
// to its nearest center and each center moves to the exact mean of its pixels until nothing
// changes; then clusters are traded, two neighbours merged and the worst cluster split, as long
// as a trade lowers the squared error, which frees the palette from poor local minima.
#pragma once

#include <vector>

#include "image/color_histogram.h"
#include "image/image.h"
#include "image/palette_split.h"

// The palette: one color per non-empty cluster, each the rounded mean of its pixels.
std::vector<Pixel> refinePalette(const std::vector<ColorCell>& cells, const CellGroups& firstGroups);
