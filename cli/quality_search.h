// The fewest colors whose result reaches a PSNR.
#pragma once

#include "colorquant/quantize.h"

namespace colorquant {

struct QualitySearch {
    Error error = Error::none;
    bool reached = false;  // false where even 256 colors fall short; result then holds those
    int quantizations = 0;  // how many counts were tried
    Result result;          // of the count chosen
};

// PSNR grows with the color count, though not strictly: bisection over 2 to 256 finds a count
// that reaches target while the one below it does not, in at most nine quantizations. The
// count found is the smallest wherever the PSNR never falls as colors are added (bench/README
// compares it with trying every count). options gives dithering and threads; its colors are
// set here.
QualitySearch fewestColorsFor(const ImageRows& picture, Options options, double target);

}  // namespace colorquant
