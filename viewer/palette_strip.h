// The palette shown as a strip of swatches under its quarter, each as wide as its share of the
// pixels but never too narrow to point at, and the pixels a swatch took: lit in its quarter and
// in the plain one, the rest dimmed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "image/image.h"

namespace colorquant {

// How many pixels of the picture are drawn in each palette entry (at most 256, distinct: a
// repeated color counts for its first entry); std::invalid_argument for a pixel in no entry's
// color or a longer palette.
std::vector<uint64_t> paletteCounts(const Image& picture, const std::vector<Pixel>& palette);
// The same from one palette index per pixel (as the library's quantize gives them) for a
// palette of paletteSize entries; std::invalid_argument for an index past it.
std::vector<uint64_t> paletteCounts(const std::vector<uint8_t>& indices, size_t paletteSize);

struct Swatch {
    size_t entry = 0;  // in the palette
    int32_t left = 0;  // strip pixels from the strip's left edge
    int32_t width = 0;
    int32_t row = 0;   // 0 the top row of the strip
};

// A swatch narrower than this is hard to put the pointer on.
inline constexpr int32_t kMinSwatchWidth = 3;

// The swatches of every entry that has pixels, each as wide as its share of stripWidth but at
// least kMinSwatchWidth: the entries whose share is narrower get that width and stand after
// the others, which share what is left by their counts (the widths rounded so that a row adds
// up to stripWidth exactly, the largest remainders rounded up). Within each group dark to light
// (by luma, then by entry). Where one row cannot give every entry kMinSwatchWidth, the entries
// go into as few rows as can, the most used in the top row, each row laid out as above.
// Counts add up to at most 2^32 (std::invalid_argument otherwise).
std::vector<Swatch> stripSwatches(const std::vector<Pixel>& palette, const std::vector<uint64_t>& counts,
                                  int32_t stripWidth);

// How many rows the swatches take (0 for none).
int32_t stripRows(const std::vector<Swatch>& swatches);

// The strip pixels of a row of a strip height pixels high: [bottom, bottom + height) from the
// strip's lower edge. Every row gets at least one pixel where the strip has as many.
struct RowSpan {
    int32_t bottom = 0;
    int32_t height = 0;
};
RowSpan stripRowSpan(int32_t row, int32_t rows, int32_t stripHeight);

// The swatch under strip pixel (x, y), y from the strip's lower edge of a strip stripHeight
// high, if any: its place in swatches.
std::optional<size_t> swatchAt(const std::vector<Swatch>& swatches, int32_t x, int32_t y, int32_t stripHeight);

// The strip drawn width x height: each swatch in its color; the lit one framed, black on a
// light color and white on a dark one, so that it stands out in any palette (a swatch too
// narrow for a frame inside it is drawn whole in the frame's color).
Image stripPicture(const std::vector<Swatch>& swatches, const std::vector<Pixel>& palette, int32_t width,
                   int32_t height, std::optional<size_t> lit);

// 1 for each pixel of the picture drawn in color, 0 for the others.
std::vector<uint8_t> colorMask(const Image& picture, Pixel color);
// The same from one palette index per pixel: 1 where it is entry.
std::vector<uint8_t> entryMask(const std::vector<uint8_t>& indices, size_t entry);

// The picture with the mask's pixels as they are and the others dimmed: washed toward white
// when the lit color is dark, toward black when it is light, so the lit pixels stand apart
// whatever their color. The mask has one entry per pixel (std::invalid_argument otherwise).
Image litPicture(const Image& picture, const std::vector<uint8_t>& mask, Pixel litColor);

// How litPicture dims a pixel outside the mask, for a lit picture made row by row as it is shown.
class Dimming {
public:
    explicit Dimming(Pixel litColor);
    Pixel operator()(Pixel p) const {
        return Pixel(dim(p.blue), dim(p.green), dim(p.red));
    }

private:
    uint8_t dim(uint8_t value) const { return static_cast<uint8_t>((value + veil_) / 4); }
    int veil_;
};

// "RGB 32 96 160, 12.5% of the pixels"
std::string swatchCaption(Pixel color, uint64_t count, uint64_t total);

}  // namespace colorquant
