// The line of figures under each box, worked out once per load (for the diffused pictures, once
// they are made): what the palette cost each picture, in numbers a class can compare. The
// 64-color pictures also say how their pixels were drawn, and give the PSNR of both pictures
// blurred (blurredMeanSquaredError), which is where error diffusion gains what it loses in
// plain PSNR, and the mean CIEDE2000 against the plain picture: how far the colors are from
// their originals to the eye (1 is about the least difference one sees side by side).
#pragma once

#include <array>
#include <string>

#include "viewer/picture_set.h"

namespace colorquant {

// In the order of kQuarters:
//   plain     "640 x 480 pixels, 51234 colors"
//   reduced   "37 colors cut, PSNR 17.07/17.42, dE 12.31"   (PSNR plain/blurred in dB, against
//                                                           the plain picture; mean CIEDE2000)
//   reddened  "20345 pixels changed"
//   adaptive  "64 colors nearest, PSNR 36.78/40.42, dE 1.62"
// A picture equal to the plain one says "identical" in place of its PSNR or count.
std::array<std::string, 4> pictureCaptions(const PictureSet& set);

// The reduced and the adaptive pictures drawn by error diffusion (the set's diffused ones):
//   "64 colors diffused, PSNR 35.17/43.06, dE 2.04"
std::array<std::string, 2> diffusedCaptions(const PictureSet& set);

}  // namespace colorquant
