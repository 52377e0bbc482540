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
//   reduced   "37 colors cut, PSNR 17.07, blurred 17.42, dE 12.31"   (in dB, against the plain
//             picture; then the mean CIEDE2000)
//   reddened  "20345 pixels changed"
//   adaptive  "64 colors nearest, PSNR 36.78, blurred 40.42, dE 1.62"
// A picture equal to the plain one says "identical" in place of its PSNR or count.
std::array<std::string, 4> pictureCaptions(const PictureSet& set);
std::array<std::string, 4> pictureCaptions(const Image& plain, const Image& reduced, const Image& reddened,
                                           const Image& adaptive);
// The plain picture's line and the reddened one's, as above.
std::string plainCaption(const Image& plain);
std::string reddenedCaption(const Image& reddened, const Image& plain);
// One 64-color picture's line, how its pixels were drawn named by mapping ("diffused").
std::string mappedCaption(const Image& picture, const Image& plain, const char* mapping);

// The reduced and the adaptive pictures drawn by error diffusion (the set's diffused ones):
//   "64 colors diffused, PSNR 35.17, blurred 43.06, dE 2.04"
std::array<std::string, 2> diffusedCaptions(const PictureSet& set);

}  // namespace colorquant
