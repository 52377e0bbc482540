// How far apart two pictures look from a little distance, where the dots of a diffused picture
// merge as the eye merges them: a measure that rewards a picture for keeping the mean colors of
// its areas, which plain PSNR does not.
#pragma once

#include "image/image.h"
#include "viewer/indexed_picture.h"

namespace colorquant {

// Both pictures blurred by a Gaussian of sigma 1 pixel (its taps out to 4 pixels on either
// side, each pass normalized; the edges mirrored without repeating the edge pixel, as often as
// a short side needs), then the mean over every channel of every pixel of the squared
// difference. The pictures have the same size (std::invalid_argument otherwise); two empty
// pictures are 0 apart. Throws std::bad_alloc when memory runs out.
double blurredMeanSquaredError(const Image& picture, const Image& reference);
// The same of a picture kept as palette indices, read row by row in its colors: no picture in
// RGB in between.
double blurredMeanSquaredError(const IndexedPicture& picture, const Image& reference);

}  // namespace colorquant
