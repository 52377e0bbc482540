// The palettes a course on color quantization starts from, each made as its authors described
// it, so that they can be shown beside the adaptive palette at the same budget: the popularity
// algorithm, Heckbert's median cut (1982), the octree of Gervautz and Purgathofer (1988), and
// Lloyd's k-means started from the median cut. Each works on the picture's histogram cells
// (exact colors where the picture has few, cells of 4 x 4 x 4 colors otherwise), so that its
// cost follows the number of cells rather than of pixels, and its result depends on the
// pixels alone: never on their order in memory beyond the histogram's, nor on the threads.
#pragma once

#include <cstdint>
#include <vector>

#include "image/pixel.h"
#include "image/quantize/color_histogram.h"
#include "image/quantize/palette_split.h"

namespace colorquant {

enum class ClassicPalette { popularity, medianCut, octree, kMeans };

inline constexpr ClassicPalette kClassicPalettes[] = {ClassicPalette::popularity, ClassicPalette::medianCut,
                                                      ClassicPalette::octree, ClassicPalette::kMeans};

// The budgets every classic palette takes.
inline constexpr int kMinClassicColors = 2;
inline constexpr int kMaxClassicColors = 256;

// What a caption calls it ("popularity", "median cut", "octree", "k-means").
const char* nameOf(ClassicPalette palette);

// At most colorCount colors (kMinClassicColors to kMaxClassicColors, std::invalid_argument
// otherwise) for the pixels (at most kMaxPixelCount of them, std::invalid_argument otherwise),
// distinct and in ascending order of red, then green, then blue; exactly the picture's colors
// where it has no more than colorCount. None for no pixels. Throws std::bad_alloc when memory
// runs out.
std::vector<Pixel> classicPalette(ClassicPalette palette, const std::vector<Pixel>& pixels, int colorCount);

// The same from a histogram's cells (buildColorHistogram), for a caller that has them already.
std::vector<Pixel> classicPalette(ClassicPalette palette, const std::vector<ColorCell>& cells, int colorCount);

// The parts, from the cells, each at least 1 color (fewer than colorCount where the cells run out).
// Popularity: the colorCount cells of most pixels (the earlier cell of two as full), each as its
// mean.
std::vector<Pixel> popularityPalette(const std::vector<ColorCell>& cells, int colorCount);

// Median cut: all cells in one box; then, until there are colorCount boxes or none holds two
// cells, the box of most pixels is shrunk to its cells, they are sorted along its longest side
// (the widest spread of the cells' means, red before green before blue where two are as wide)
// and cut at the median pixel. The boxes as groups of cells, in the order they were made.
CellGroups medianCutGroups(const std::vector<ColorCell>& cells, int colorCount);
// Each box's mean.
std::vector<Pixel> medianCutPalette(const std::vector<ColorCell>& cells, int colorCount);

// Octree: each cell's color (its mean, rounded) goes down a tree that halves the cube in
// red, green and blue at once on each of 8 levels, a leaf holding the count and sums of what
// reached it; whenever there are more than colorCount leaves, of the nodes on the deepest
// level that has inner ones, the one of fewest pixels (the earlier made of two as few) takes
// in its children and becomes a leaf. The root alone is never so reduced, which would leave one
// color for any budget below 8: while more than colorCount of its children are leaves, the one
// of fewest pixels joins the leaf nearest to it. Each leaf's mean.
std::vector<Pixel> octreePalette(const std::vector<ColorCell>& cells, int colorCount);

// Lloyd's k-means from the median cut's boxes: each cell to its nearest center, each center to
// its cells' mean, until no cell moves. Each cluster's mean.
std::vector<Pixel> kMeansPalette(const std::vector<ColorCell>& cells, int colorCount);

// The rounded mean of count pixels whose channels sum to sum; count is not 0.
Pixel meanColor(const uint64_t sum[3], uint64_t count);

}  // namespace colorquant
