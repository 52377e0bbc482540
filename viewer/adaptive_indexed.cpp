#include "viewer/adaptive_indexed.h"

#include <utility>

#include "image/quantize/color_quantize.h"  // loadAdaptive's palette and indices, in Image's colors and row order

namespace colorquant {

bool adaptiveIndexed(const Image& plain, int budget, IndexedPicture& out) {
    IndexedPicture made;
    made.width = plain.width;
    made.height = plain.height;
    if (quantizeToIndices(plain.pixels, budget, made.palette, made.indices).failed()) return false;
    useFirstEntries(made);
    out = std::move(made);
    return true;
}

}  // namespace colorquant
