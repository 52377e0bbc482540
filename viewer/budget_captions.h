// The captions of the two palette quarters at a budget: what the budget bought (the grid's bits
// and levels, or the palette), how the pixels were drawn, the colors used and the figures.
#pragma once

#include <string>

#include "image/image.h"
#include "viewer/indexed_picture.h"
#include "viewer/palette_budget.h"

namespace colorquant {

// "16: grid 1-2-1 middle, 16 colors cut, PSNR 21.30, blurred 22.05"; below 8 colors the grid
// says it stays at 8: "4: grid 1-1-1 (8 at least), ..."; diffused pictures say "diffused" in
// place of "cut", an exact one "identical" in place of its figures.
std::string gridCaption(const Image& picture, const Image& plain, int budget, GridLevels levels, bool diffused);

// "16: 16 colors nearest, PSNR 30.12, blurred 33.40", or "diffused" in place of "nearest".
std::string adaptiveCaption(const Image& picture, const Image& plain, int budget, bool diffused);
// The same of pictures kept as palette indices, with no picture in RGB in between.
std::string gridCaption(const IndexedPicture& picture, const Image& plain, int budget, GridLevels levels, bool diffused);
std::string adaptiveCaption(const IndexedPicture& picture, const Image& plain, int budget, bool diffused);

}  // namespace colorquant
