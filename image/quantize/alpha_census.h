// One pass over a picture with alpha: how many pixels of each kind it has, the opaque ones'
// colors for the adaptive palette, the partly transparent ones counted in cells of
// premultiplied color, and the exact colors of each kind while they are few.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "image/pixel.h"
#include "image/quantize/rgba_rows.h"

namespace colorquant {

// Partly transparent pixels whose premultiplied channels agree in their top five bits.
struct PremultipliedCell {
    double count = 0;
    double sum[4] = {0, 0, 0, 0};  // of their premultiplied channels

    Premultiplied mean() const {
        return {Float4{static_cast<float>(sum[0] / count), static_cast<float>(sum[1] / count),
                       static_cast<float>(sum[2] / count), static_cast<float>(sum[3] / count)}};
    }
};

struct AlphaCensus {
    size_t transparent = 0;
    size_t opaque = 0;
    size_t translucent = 0;
    std::vector<Pixel> opaqueColors;  // every opaque pixel's color, in picture order
    std::vector<PremultipliedCell> translucentCells;  // the occupied cells, in the order first met
    // The distinct colors of each kind, while there are at most kMaxPaletteColors; otherwise
    // the flag is false and the list is to be ignored.
    bool fewOpaque = true;
    size_t opaqueDistinct = 0;
    bool fewTranslucent = true;
    std::vector<Rgba> translucentColors;  // ascending by their bytes, R first
};

// Throws std::bad_alloc.
AlphaCensus takeAlphaCensus(const RgbaRows& rows);

// The cell of a premultiplied color: five bits of each channel, red highest.
inline uint32_t premultipliedCellOf(const Premultiplied& p) {
    uint32_t cell = 0;
    for (int c = 0; c < 4; ++c) {
        const auto top = static_cast<uint32_t>(p.v[c]) >> 3;
        cell = cell << 5 | (top > 31 ? 31 : top);
    }
    return cell;
}
inline constexpr uint32_t kPremultipliedCells = uint32_t{1} << 20;
inline constexpr float kPremultipliedCellSide = 8.f;

}  // namespace colorquant
