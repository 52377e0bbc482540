// The pictures the window tests show and the whole windows they expect, worked out here on
// their own rather than by the viewer's code.
#pragma once

#include <cstdint>

#include "image/image.h"
#include "viewer_layout.h"

namespace colorquant {

// A different color at every pixel, none of them white, so a picture that is misplaced by one
// pixel, skewed by row padding or drawn upside down cannot match. About a third of the pixels
// are mostly green, and no channel survives reduction unchanged everywhere.
Image gridPicture(int32_t width, int32_t height, int32_t seed = 0);

// Each pixel its own color, so that a part of the picture shows where it was taken from: red
// and green hold the low 8 bits of x and y, blue their higher bits. Up to 4096 x 1024 pixels.
Image coordinatePicture(int32_t width, int32_t height);

Image reducedCopy(Image picture);
Image reddenedCopy(Image picture);
// The same 64-color rendering the viewer's fourth picture shows; its quality and exactness are
// the quantizer's tests' concern, its place in the window is this file's.
Image adaptiveCopy(Image picture);
// The two 64-color pictures by error diffusion, as 'f' shows them: in the colors of the reduced
// grid, and in those of the adaptive rendering. How well they are drawn is the diffusion's tests'
// concern; where they stand, this file's.
Image reducedDiffusedCopy(Image picture);
Image adaptiveDiffusedCopy(Image picture);

// A picture larger than the box, shrunk by the largest factor s that fits it there:
// floor(width * s) x floor(height * s) pixels, each channel the mean of the picture's over the
// pixel's footprint, every picture pixel weighted by the area it shares with it, rounded half
// up. A picture that fits comes back as it is.
Image fittedCopy(const Image& picture, int32_t boxWidth, int32_t boxHeight);

struct Shown {
    bool reduced;
    bool reddened;
    bool adaptive;
    bool diffused;  // the reduced and adaptive pictures by error diffusion
};
inline constexpr Shown kPlainOnly{false, false, false};
inline constexpr Shown kAll{true, true, false};
inline constexpr Shown kAllFour{true, true, true};
inline constexpr Shown kAllFourDiffused{true, true, true, true};

// The whole window as the viewer should draw it at the fitted view: white, and each shown
// picture fitted into its box, standing on the box's lower-left corner.
Image sceneOf(const Image& picture, Shown shown, int32_t windowWidth = kWindowWidth,
              int32_t windowHeight = kWindowHeight);

// The pixels of a box of the frame, as a picture of their own.
Image boxOf(const Image& frame, BoxPlace box);
// A part of a picture: width x height pixels from (left, bottom).
Image partOf(const Image& picture, int32_t left, int32_t bottom, int32_t width, int32_t height);

}  // namespace colorquant
