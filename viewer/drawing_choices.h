// How the two palette quarters are made when the classic ways are asked for: which algorithm
// chooses the lower-right quarter's palette ('k' walks them), and how both quarters draw the
// picture in their palettes ('o' walks the ditherings), with the captions that name both.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image/image.h"
// The classic ditherings, which the public face leaves out.
#include "image/quantize/classic_dithering.h"  // the classic ditherings of the palette views, which the face leaves out
#include "viewer/indexed_picture.h"
#include "viewer/palette_budget.h"

namespace colorquant {

// colorquant's own palette first: the window's from the start.
enum class PaletteMaker : uint8_t { colorquant, popularity, medianCut, octree, kMeans };
inline constexpr PaletteMaker kPaletteMakers[] = {PaletteMaker::colorquant, PaletteMaker::popularity,
                                                  PaletteMaker::medianCut, PaletteMaker::octree, PaletteMaker::kMeans};

// "colorquant", "popularity", "median cut", "octree", "k-means".
const char* nameOf(PaletteMaker maker);
// The next in the walk, back to the first after the last.
PaletteMaker nextMaker(PaletteMaker maker);
// none, Bayer 4 x 4, Bayer 8 x 8, Floyd-Steinberg, Atkinson, Jarvis-Judice-Ninke, blue noise.
Dithering nextDithering(Dithering dithering);

// What a caption calls the drawing: "cut" on the grid and "nearest" for a chosen palette where
// each pixel takes its nearest color, "diffused" for Floyd-Steinberg (the window's 'f'), the
// dithering's own name otherwise.
std::string drawingName(Dithering dithering, bool grid);

// At most budget colors for the picture by the maker (colorquant's is the adaptive palette
// adaptiveIndexed chooses). Throws std::bad_alloc when memory runs out, std::invalid_argument
// for a picture the quantizer does not take (more than kMaxPixelCount pixels).
std::vector<Pixel> makerPalette(const Image& plain, int budget, PaletteMaker maker);

// The picture drawn in the palette by the dithering, as indices. Floyd-Steinberg is the window's
// error diffusion (diffusedPicture), so that 'o' and 'f' show the same picture.
IndexedPicture drawnIn(const Image& plain, const std::vector<Pixel>& palette, Dithering dithering);

// The two quarters: the grid of the budget, and the maker's palette, each drawn by the dithering.
// The grid drawn without dithering and colorquant's palette without dithering are exactly the
// window's pictures at that budget (gridIndexed, adaptiveIndexed).
IndexedPicture gridDrawn(const Image& plain, int budget, GridLevels levels, Dithering dithering);
IndexedPicture makerDrawn(const Image& plain, int budget, PaletteMaker maker, Dithering dithering);

// "grid 2-2-2: 64 colors Bayer 4x4, PSNR 24.31, blurred 30.02, dE 4.12", with " middle" after
// the bits for the middle levels and " (8 at least)" below 8 colors;
// "median cut 16: 16 colors Atkinson, PSNR 26.10, blurred 31.20, dE 3.10". The figures as the
// window's other 64-color captions give them (mappedCaption).
std::string gridDrawnCaption(const Image& picture, const Image& plain, int budget, GridLevels levels,
                             Dithering dithering);
std::string makerDrawnCaption(const Image& picture, const Image& plain, int budget, PaletteMaker maker,
                              Dithering dithering);

}  // namespace colorquant
