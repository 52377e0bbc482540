// Where a palette picture errs: each pixel's distance from the plain one as a heat map, black
// where it is exact, through a ramp whose CIELAB lightness rises evenly, so that equal steps of
// error look like equal steps of brightness.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "image/image.h"
#include "viewer/indexed_picture.h"
#include "viewer/ruled_picture.h"

namespace colorquant {

// The ramp's 256 colors, from black (entry 0) through violet, red and orange to a pale yellow
// (entry 255): L* = 95 * i / 255 exactly up to the sRGB rounding of each entry; hue and
// chroma turn with it, the chroma cut back where the color would leave sRGB.
const std::array<Pixel, 256>& heatRamp();

// The error at which the ramp ends: the 99.9th percentile of the pixels' RGB distances
// (sqrt of the sum of the channels' squared differences, 0 to 441.7), rounded up to 1, 2 or 5
// times a power of ten, so that a few outliers do not darken the rest; 1 for an exact picture.
// The pictures have the same size (std::invalid_argument otherwise).
int heatScale(const Image& picture, const Image& plain);
int heatScale(const IndexedPicture& picture, const Image& plain);

// Each pixel in the ramp's entry for its distance: round(255 * distance / scale), the last
// entry for any distance of scale or more. scale is at least 1 (std::invalid_argument
// otherwise), as are the pictures of the same size.
Image heatMap(const Image& picture, const Image& plain, int scale);
// The same as indices into the ramp (its palette): a third of the bytes, for the window to keep.
IndexedPicture heatIndexed(const Image& picture, const Image& plain, int scale);
// Both of a picture kept as palette indices, read in its colors: no picture in RGB in between.
IndexedPicture heatIndexed(const IndexedPicture& picture, const Image& plain, int scale);
// The same as a rule over the two, made row by row as it is shown: it holds nothing of its own.
std::shared_ptr<const RuledPicture> heatRuled(std::shared_ptr<const IndexedPicture> picture,
                                              std::shared_ptr<const Image> plain, int scale);

// "error: black 0 to yellow 50 (RGB distance)"
std::string heatCaption(int scale);

// CIELAB lightness (0 to 100) of an sRGB color: for the ramp's own test and its figures.
double lightnessOf(Pixel color);

}  // namespace colorquant
