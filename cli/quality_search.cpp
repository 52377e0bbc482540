#include "quality_search.h"

#include <utility>

namespace colorquant {

namespace {

Error quantizeWith(const ImageRows& picture, Options& options, int colors, Result& out) {
    if (const Error error = options.setColors(colors); error != Error::none) return error;
    return quantize(picture, options, out);
}

}  // namespace

QualitySearch fewestColorsFor(const ImageRows& picture, Options options, double target) {
    QualitySearch search;
    // The largest count first: where it falls short, no count reaches the target.
    Result best;
    ++search.quantizations;
    if ((search.error = quantizeWith(picture, options, 256, best)) != Error::none) return search;
    if (best.psnr < target) {
        search.result = std::move(best);
        return search;
    }
    // Invariant: high reaches the target (best is its result); every count up to low does not,
    // as far as tried.
    int low = 1;
    int high = 256;
    while (high - low > 1) {
        const int middle = low + (high - low) / 2;
        Result tried;
        ++search.quantizations;
        if ((search.error = quantizeWith(picture, options, middle, tried)) != Error::none) return search;
        if (tried.psnr >= target) {
            high = middle;
            best = std::move(tried);
        } else {
            low = middle;
        }
    }
    search.reached = true;
    search.result = std::move(best);
    return search;
}

}  // namespace colorquant
