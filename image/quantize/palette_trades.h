// Trades between clusters: two neighbouring clusters merged into one and the center so freed
// used to split a cluster of large error. k-means alone stops in the nearest local minimum; a
// trade that lowers the squared error moves the palette out of it.
#pragma once

#include <cstdint>

#include "image/quantize/palette_kmeans.h"

namespace colorquant {

// How much merging clusters a and b raises the squared error.
inline double mergeCost(const Clustering& state, uint32_t a, uint32_t b) {
    const double na = static_cast<double>(state.count[a]);
    const double nb = static_cast<double>(state.count[b]);
    return na * nb / (na + nb) * squaredDistance(state.center[a], state.center[b]);
}

struct Merge {
    uint32_t freed = 0;   // the smaller of the two, whose center goes elsewhere
    uint32_t keeper = 0;  // takes the freed cluster's cells
    double cost = kFar;   // how much the merge raises the squared error
};

// The two clusters, other than `split`, whose union adds the least squared error.
Merge cheapestMerge(const Clustering& state, uint32_t split);

// Trades as long as one lowers the error below currentError (the clustering's error as it
// stands), then k-means to convergence. workLimit bounds the trades' cost, in cells judged:
// trades stop where another step could judge more cells than are left of it.
void tradeClusters(KMeans& kMeans, double currentError, uint64_t workLimit = UINT64_MAX);

}  // namespace colorquant
