/*
 * Loading builds the whole set in a local from one decode and hands it to the caller only after
 * every step has succeeded. Diffusion is a separate, later call, because it needs the plain pixels
 * and the adaptive palette that a successful load leaves in the set.
 */
#include "viewer/picture_set.h"

#include <new>
#include <utility>

#include "image/failure.h"
#include "image/pixel_limit.h"
#include "image/pixel_rules.h"
#include "image/quantize/color_quantize.h"  // a view drawn over its own copy of the pixels, not expanded from indices
#include "image/quantize/error_diffusion.h"  // views diffused in a palette given, which the face does not take

namespace colorquant {

namespace {

template <typename Rule>
Image withRule(const Image& picture, Rule rule) {
    Image copy = picture;
    for (Pixel& p : copy.pixels) p = rule(p);
    return copy;
}

}  // namespace

bool loadPictureSet(const char* fileName, PictureSet& set) {
    PictureSet loaded;
    if (loaded.plain.loadTrueColor(fileName) != 0) return false;
    try {
        loaded.reduced = withRule(loaded.plain, reduceColor);
        loaded.reddened = withRule(loaded.plain, reddenColor);
        loaded.adaptive = loaded.plain;
        // The palette is filled here and the pixels are recolored in place, hence the copy: plain
        // must keep its stored colors for diffusion.
        const Failure failure = quantizeColors(loaded.adaptive.pixels, kAdaptiveColors, loaded.adaptivePalette);
        if (failure.failed()) {
            // The quantizer counts the pixels as one row; the picture's sides are known here.
            const uint64_t width = static_cast<uint64_t>(loaded.plain.width);
            const uint64_t height = static_cast<uint64_t>(loaded.plain.height);
            // Without the real sides, a 300 x 200 picture would be reported as one row of 60000
            // pixels.
            setLastLoadFailure(failure.kind != FailureKind::tooManyPixels
                                   ? failure
                                   : Failure::tooManyPixels("", width, height, kMaxPixelCount));
            return false;
        }
    } catch (const std::bad_alloc&) {
        setLastLoadFailure(Failure::outOfMemory());
        return false;
    }
    // This also clears the diffused flag and drops old diffused pictures, so none outlive the
    // picture they came from.
    set = std::move(loaded);
    return true;
}

bool addDiffusedPictures(PictureSet& set) {
    if (set.diffused) return true;
    Image reduced, adaptive;
    try {
        reduced.width = adaptive.width = set.plain.width;
        reduced.height = adaptive.height = set.plain.height;
        diffuseOnReducedGrid(set.plain.pixels, set.plain.width, set.plain.height, reduced.pixels);
        diffuseErrors(set.plain.pixels, set.plain.width, set.plain.height, set.adaptivePalette, adaptive.pixels);
    } catch (const std::bad_alloc&) {
        setLastLoadFailure(Failure::outOfMemory());
        return false;
    }
    // Both pictures exist by now, so the set gains both or neither.
    set.reducedDiffused = std::move(reduced);
    set.adaptiveDiffused = std::move(adaptive);
    set.diffused = true;
    return true;
}

}  // namespace colorquant
