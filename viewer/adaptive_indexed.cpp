#include "viewer/adaptive_indexed.h"

#include <array>
#include <utility>

#include "image/quantize/color_quantize.h"  // loadAdaptive's palette and indices, in Image's colors and row order

namespace colorquant {

bool adaptiveIndexed(const Image& plain, int budget, IndexedPicture& out) {
    IndexedPicture made;
    made.width = plain.width;
    made.height = plain.height;
    if (quantizeToIndices(plain.pixels, budget, made.palette, made.indices).failed()) return false;
    // A color the palette holds twice is drawn by its first entry, so that a swatch's pixels
    // are all of its color's.
    std::array<uint8_t, 256> first{};
    bool twice = false;
    for (size_t i = 0; i < made.palette.size(); ++i) {
        size_t j = 0;
        while (!(made.palette[j] == made.palette[i])) ++j;
        first[i] = static_cast<uint8_t>(j);
        twice = twice || j != i;
    }
    if (twice)
        for (uint8_t& index : made.indices) index = first[index];
    out = std::move(made);
    return true;
}

}  // namespace colorquant
