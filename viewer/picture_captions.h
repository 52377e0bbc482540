// The line of figures under each box, worked out once per load (for the diffused pictures, once
// they are made): what the palette cost each picture, in numbers a class can compare. The
// 64-color pictures also say how their pixels were drawn, and give the PSNR of both pictures
// blurred (blurredMeanSquaredError), which is where error diffusion gains what it loses in
// plain PSNR, and the mean CIEDE2000 against the plain picture: how far the colors are from
// their originals to the eye (1 is about the least difference one sees side by side).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "image/image.h"

namespace colorquant {

// For each quarter:
//   plain     "640 x 480 pixels, 51234 colors"                        plainCaption
//   reduced   "37 colors cut, PSNR 17.07, blurred 17.42, dE 12.31"   mappedCaption(..., "cut")
//             (in dB, against the plain picture; then the mean CIEDE2000)
//   reddened  "20345 pixels changed"                                  reddenedCaption
//   adaptive  "64 colors nearest, PSNR 36.78, blurred 40.42, dE 1.62" mappedCaption(..., "nearest")
//   diffused  "64 colors diffused, PSNR 35.17, blurred 43.06, dE 2.04" mappedCaption(..., "diffused")
// A picture equal to the plain one says "identical" in place of its PSNR or count.
std::string plainCaption(const Image& plain);
std::string reddenedCaption(const Image& reddened, const Image& plain);
// One 64-color picture's line, how its pixels were drawn named by mapping.
std::string mappedCaption(const Image& picture, const Image& plain, const char* mapping);
// How many colors a caption says the pixels hold. A caption is made whole or not at all: memory
// that runs out throws std::bad_alloc, which the job making it catches.
size_t captionColorCount(const std::vector<Pixel>& pixels);

}  // namespace colorquant
