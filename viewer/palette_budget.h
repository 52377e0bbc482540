// The budget of colors the two palette quarters spend, walked by doubling and halving: the grid
// cut to the bits per channel that fit it, and the palette chosen for the picture at exactly
// that many colors, each drawn by plain mapping or by error diffusion.
#pragma once

#include <cstdint>
#include <vector>

#include "image/image.h"
#include "viewer/adaptive_indexed.h"
#include "viewer/indexed_picture.h"

namespace colorquant {

inline constexpr int kMinBudget = 2;
inline constexpr int kMaxBudget = 256;
inline constexpr int kStartBudget = 64;

// Twice and half the budget, kept within kMinBudget to kMaxBudget.
int doubledBudget(int budget);
int halvedBudget(int budget);

// The grid's bits of red, green and blue. Green, to which the eye is most sensitive, gets a
// bit first and blue last: 8 colors 1-1-1, 16 1-2-1, 32 2-2-1, 64 2-2-2, 128 2-3-2, 256 3-3-2.
struct GridBits {
    int red = 2;
    int green = 2;
    int blue = 2;

    int colors() const { return 1 << (red + green + blue); }
    friend bool operator==(const GridBits&, const GridBits&) = default;
};

// The largest of the grids above with at most budget colors; below 8 colors the 1-1-1 grid of 8.
// budget lies within kMinBudget to kMaxBudget (std::invalid_argument otherwise).
GridBits gridBitsFor(int budget);

// Which value of its range a channel is drawn in: the lowest (so the top range never reaches
// 255: the reduced picture's 0, 64, 128, 192 at 2 bits), or the middle, the lowest plus half
// the range's width (32, 96, 160, 224 at 2 bits), which halves the largest error.
enum class GridLevels : uint8_t { cut, middle };

// The level of value's range when the channel keeps bits (1 to 8) of its 8.
inline uint8_t gridLevel(uint8_t value, int bits, GridLevels levels) {
    const int dropped = 8 - bits;
    const int lowest = value >> dropped << dropped;
    return static_cast<uint8_t>(levels == GridLevels::cut ? lowest : lowest + (1 << dropped >> 1));
}

// Every color of the grid, in ascending order of red, then green, then blue.
std::vector<Pixel> gridPalette(GridBits bits, GridLevels levels);

// Each channel of each pixel drawn in its range's level: at 2-2-2 with cut levels exactly
// the reduced picture (loadReduced). Throws std::bad_alloc when memory runs out.
Image gridPicture(const Image& plain, GridBits bits, GridLevels levels);

// gridPicture as indices into gridPalette(bits, levels), made from the plain picture's bits
// without the RGB picture in between. Throws std::bad_alloc when memory runs out.
IndexedPicture gridIndexed(const Image& plain, GridBits bits, GridLevels levels);

// The grid's colors by error diffusion (diffuseErrors with gridPalette). Throws as it does.
Image diffusedPicture(const Image& plain, const std::vector<Pixel>& palette);
// The same as indices into palette, each pixel's the first entry of its color, made without
// the RGB picture in between.
IndexedPicture diffusedIndexed(const Image& plain, const std::vector<Pixel>& palette);

// The picture in at most budget colors chosen for it (kMinPaletteColors to kMaxPaletteColors),
// each pixel in its nearest one, and that palette, the one diffusedPicture then draws by error
// diffusion for the same budget; a picture with no more colors than budget comes back exactly.
// False, with picture and palette untouched, for a picture of more pixels than the quantizer
// counts (kMaxPixelCount) or a budget outside those bounds. Throws std::bad_alloc when memory runs out.
bool adaptivePicture(const Image& plain, int budget, Image& picture, std::vector<Pixel>& palette);

}  // namespace colorquant
