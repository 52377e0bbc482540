// Small groups of pixels far from every palette color. A palette that minimises a sum over
// pixels gives a few dozen pixels of a color of their own nothing when the rest of the picture
// needs every entry for its tones: a small saturated mark on a grey photograph comes out grey.
// To the eye such a mark is lost, so the rule beside the sum: a compact group of colors far from
// every palette color, of enough pixels to be seen, takes the entry of two close clusters merged.
#pragma once

#include "image/quantize/palette_kmeans.h"

namespace colorquant {

// The refined clustering's groups, with far groups given entries of their own, each trade
// followed by k-means to convergence, while one is found and two clusters close enough to merge
// without leaving colors far remain. workers: how many threads a k-means round may use.
CellGroups keepFarColors(const KMeans& refined, size_t workers);

}  // namespace colorquant
