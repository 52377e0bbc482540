// quantize's work for a picture with alpha: the quantizer of image/quantize/alpha_quantize.h
// with the options' colors, dithering and threads.
#include "library/quantize_with_alpha.h"

#include "image/quantize/alpha_quantize.h"
#include "image/quantize/parallel_ranges.h"

namespace colorquant {

Error quantizeWithAlpha(const ImageRows& picture, const Options& options, Result& out) {
    const ThreadCap threads(static_cast<size_t>(options.threads()));
    return quantizeWithAlpha(picture, options.colors(), options.dithering(), options.ditherStrength(), out);
}

}  // namespace colorquant
