// The fewest colors whose result reaches a target.
#pragma once

#include <functional>

#include "colorquant/quantize.h"

namespace colorquant {

struct QualitySearch {
    Error error = Error::none;
    bool reached = false;   // false where even maxColors fall short; result then holds those
    int quantizations = 0;  // how many counts were tried
    Result result;          // of the count chosen
};

// The measure grows with the color count, though not strictly: bisection over 2 to maxColors
// finds a count that reaches the target while the one below it does not, in at most nine
// quantizations. The count found is the smallest wherever the measure never falls as colors are
// added (bench/history.md compares it with trying every count). With slack above 1 the search stops
// once it knows the count within slack colors, and may give up to slack - 1 more than the
// fewest. options gives dithering and threads; its colors are set here.
QualitySearch fewestColorsFor(const ImageRows& picture, Options options, int maxColors,
                              const std::function<bool(const Result&)>& reaches, int slack = 1);

}  // namespace colorquant
