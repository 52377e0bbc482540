#include "viewer/adaptive_indexed.h"

#include <utility>

#include "image/quantize/color_quantize.h"  // loadAdaptive's own stage: its palette in Image's colors, without the face's RGBA and PSNR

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
