// The palette of a picture with alpha: the transparent entry, entries for the partly
// transparent pixels found in what they show (rgba_rows.h: their premultiplied colors over mid
// grey, and alpha; a split of their cells, then a few rounds
// of k-means), and the adaptive palette of the opaque pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "image/quantize/alpha_census.h"
#include "image/quantize/rgba_entry.h"

namespace colorquant {

struct AlphaPalette {
    // The transparent entry first where there is one, then the partly transparent entries,
    // then the opaque ones, [opaqueFirst, size).
    std::vector<RgbaEntry> entries;
    int32_t transparent = -1;  // the index of (0, 0, 0, 0), or -1
    size_t opaqueFirst = 0;
    // The picture's visible colors were few enough to count (AlphaCensus::visibleColors): an
    // icon or a drawing, whose flat areas the entries hold.
    bool fewColors = false;
};

// At most colors (1 to 256) entries. A picture with no more distinct colors than that (its
// transparent pixels counted as one) gets exactly them; one with more gets colors entries
// (unless more than 65,536 partly transparent colors crowd into fewer cells of what they show
// than there are entries, too many to split one by one). Throws std::bad_alloc.
AlphaPalette chooseAlphaPalette(const AlphaCensus& census, int colors);

}  // namespace colorquant
