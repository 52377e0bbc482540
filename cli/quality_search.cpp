#include "quality_search.h"

#include <utility>

namespace colorquant {

namespace {

Error quantizeWith(const ImageRows& picture, Options& options, int colors, Result& out) {
    if (const Error error = options.setColors(colors); error != Error::none) return error;
    return quantize(picture, options, out);
}

}  // namespace

QualitySearch fewestColorsFor(const ImageRows& picture, Options options, int maxColors,
                              const std::function<bool(const Result&)>& reaches, int slack) {
    QualitySearch search;
    // The largest count first: where it falls short, no count reaches the target.
    Result best;
    ++search.quantizations;
    if ((search.error = quantizeWith(picture, options, maxColors, best)) != Error::none) return search;
    if (!reaches(best)) {
        search.result = std::move(best);
        return search;
    }
    // Invariant: high reaches the target (best is its result); every count up to low does not,
    // as far as tried.
    int low = 1;
    int high = maxColors;
    while (high - low > slack) {
        const int middle = low + (high - low) / 2;
        Result tried;
        ++search.quantizations;
        if ((search.error = quantizeWith(picture, options, middle, tried)) != Error::none) return search;
        if (reaches(tried)) {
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
