/*
 * Runs the census, the palette choice and the drawing in turn; the drawing reads the palette
 * before its entries are moved out.
 */
#include "image/quantize/alpha_quantize.h"

#include <new>
#include <utility>

#include "image/quantize/alpha_census.h"
#include "image/quantize/alpha_mapping.h"
#include "image/quantize/alpha_palette.h"

namespace colorquant {

Failure quantizeWithAlpha(const RgbaRows& rows, const Quantizing& asked, IndexedRgba& out) {
    // Every stage's memory is taken here; running out ends here as the quantizer's failure.
    try {
        AlphaPalette palette = chooseAlphaPalette(takeAlphaCensus(rows), asked.colors);
        IndexedRgba result;
        if (asked.dithering) {
            diffuseWithAlpha(rows, palette, asked.ditherStrength, result.indices);
        } else {
            mapWithAlpha(rows, palette, result.indices);
        }
        result.palette = std::move(palette.entries);
        // Assigned only after every stage has succeeded, so a std::bad_alloc from any of them
        // leaves the caller's picture as it was.
        out = std::move(result);
        return {};
    } catch (const std::bad_alloc&) {
        return Failure::outOfMemory();
    }
}

}  // namespace colorquant
