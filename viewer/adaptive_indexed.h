// The picture in colors chosen for it, kept as indices: the adaptive quarter's picture at the
// window's 64 colors and at every budget, made without an RGB picture in between.
#pragma once

#include "image/failure.h"
#include "image/image.h"
#include "viewer/indexed_picture.h"

namespace colorquant {

// The picture in at most budget colors chosen for it (kMinPaletteColors to kMaxPaletteColors),
// each pixel in its nearest one, as indices into that palette (loadAdaptive's picture), each
// pixel's the first entry of its color (as indexedFrom gives); a picture with no more colors
// than budget comes back exactly. The quantizer's failure, with out untouched, for a picture of
// more pixels than it counts (kMaxPixelCount), a budget outside those bounds or memory that runs
// out.
Failure adaptiveIndexed(const Image& plain, int budget, IndexedPicture& out);

}  // namespace colorquant
