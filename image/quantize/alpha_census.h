// One pass over a picture with alpha: how many pixels of each kind it has, the opaque ones'
// colors for the adaptive palette, the partly transparent ones counted in cells of what they
// show (rgba_rows.h), and the exact colors of each kind while they are few.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "image/pixel.h"
#include "image/quantize/rgba_rows.h"

namespace colorquant {

// Partly transparent pixels whose four numbers of what they show agree in their top five bits.
struct SeenCell {
    double count = 0;
    double sum[4] = {0, 0, 0, 0};  // of their four numbers

    Seen mean() const {
        return {Float4{static_cast<float>(sum[0] / count), static_cast<float>(sum[1] / count),
                       static_cast<float>(sum[2] / count), static_cast<float>(sum[3] / count)}};
    }
};

// One distinct visible color and how many pixels have it.
struct CountedColor {
    RgbaEntry color;
    double count = 0;
};

struct AlphaCensus {
    size_t transparent = 0;
    size_t opaque = 0;
    size_t translucent = 0;
    std::vector<Pixel> opaqueColors;  // every opaque pixel's color, in picture order
    std::vector<SeenCell> translucentCells;  // the occupied cells, in the order first met
    // Where the cells of both kinds together are fewer than kMaxPaletteColors, the distinct
    // colors of each kind (up to 65,536 of them), one cell each, in the order first met; empty
    // otherwise. A picture whose pixels crowd into a few cells may still have more colors than
    // the palette has entries, and the entries are then shared out and split from these.
    std::vector<SeenCell> translucentColorCells;
    std::vector<SeenCell> opaqueColorCells;
    // The opaque pixels in cells of five bits of each color, the occupied ones in order of
    // cell: what the entries are shared out by, not what the opaque palette is chosen from.
    std::vector<SeenCell> opaqueCells;
    // The distinct colors of each kind, while there are at most kMaxPaletteColors; otherwise
    // the flag is false and the list is to be ignored.
    bool fewOpaque = true;
    size_t opaqueDistinct = 0;
    bool fewTranslucent = true;
    std::vector<RgbaEntry> translucentColors;  // ascending by their bytes, R first
    // Every distinct visible color of both kinds, ascending by their bytes, while there are at
    // most kMaxCountedColors of them; empty otherwise. What the chosen entries are settled on.
    std::vector<CountedColor> visibleColors;
};

inline constexpr size_t kMaxCountedColors = size_t{1} << 15;

// Throws std::bad_alloc.
AlphaCensus takeAlphaCensus(const RgbaRows& rows);

// The cell of what a pixel shows: five bits of each number, red highest.
inline uint32_t seenCellOf(const Seen& p) {
    uint32_t cell = 0;
    for (int c = 0; c < 4; ++c) {
        const auto top = static_cast<uint32_t>(p.v[c]) >> 3;
        cell = cell << 5 | (top > 31 ? 31 : top);
    }
    return cell;
}
inline constexpr uint32_t kSeenCells = uint32_t{1} << 20;

}  // namespace colorquant
