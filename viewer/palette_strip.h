// The palette shown as a strip of swatches under its quarter, each as wide as its share of the
// pixels, and the pixels a swatch took: lit in its quarter and in the plain one, the rest dimmed.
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
};

// The swatches of the entries that have pixels, dark to light (by luma, then by entry), each as
// wide as its share of stripWidth: the widths are the shares rounded so that they add up to
// stripWidth exactly (the largest remainders rounded up). An entry whose share rounds to no
// column has no swatch. Counts add up to at most 2^32 (std::invalid_argument otherwise).
std::vector<Swatch> stripSwatches(const std::vector<Pixel>& palette, const std::vector<uint64_t>& counts,
                                  int32_t stripWidth);

// The swatch under strip column x, if any: its place in swatches.
std::optional<size_t> swatchAt(const std::vector<Swatch>& swatches, int32_t x);

// The strip drawn width x height: each swatch in its color; the lit one framed, black on a
// light color and white on a dark one, so that it stands out in any palette.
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
