// Trades between clusters: two neighbouring clusters merged into one and the center so freed
// used to split a cluster of large error. k-means alone stops in the nearest local minimum; a
// trade that lowers the squared error moves the palette out of it.
#pragma once

#include "image/quantize/palette_kmeans.h"

namespace colorquant {

// Trades as long as one lowers the error below currentError (the clustering's error as it
// stands), then k-means to convergence.
void tradeClusters(KMeans& kMeans, double currentError);

}  // namespace colorquant
