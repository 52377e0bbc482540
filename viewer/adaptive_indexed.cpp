#include "viewer/adaptive_indexed.h"

#include <utility>

#include "image/quantize/color_quantize.h"  // loadAdaptive's own stage: its palette in Image's colors, without the face's RGBA and PSNR

namespace colorquant {

Failure adaptiveIndexed(const Image& plain, int budget, IndexedPicture& out) {
    IndexedPicture made;
    made.width = plain.width;
    made.height = plain.height;
    if (Failure failure = quantizeToIndices(plain.pixels, budget, made.palette, made.indices); failure.failed()) {
        return failure;
    }
    useFirstEntries(made);
    out = std::move(made);
    return {};
}

}  // namespace colorquant
