// The line of figures under each box, worked out once per load: what the palette cost each
// picture, in numbers a class can compare.
#pragma once

#include <array>
#include <string>

#include "viewer/picture_set.h"

// In the order of kQuarters:
//   plain     "640 x 480 pixels, 51234 colors"
//   reduced   "37 colors, PSNR 17.07 dB"   (against the plain picture)
//   reddened  "20345 pixels changed"
//   adaptive  "64 colors, PSNR 39.09 dB"
// A picture equal to the plain one says "identical" in place of its PSNR or count.
std::array<std::string, 4> pictureCaptions(const PictureSet& set);
