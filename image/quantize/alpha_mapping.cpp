#include "image/quantize/alpha_mapping.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace colorquant {

namespace {

std::optional<NearestColor> opaqueSearch(const AlphaPalette& palette) {
    if (palette.opaqueFirst == palette.entries.size()) return std::nullopt;
    std::vector<Pixel> colors;
    for (size_t i = palette.opaqueFirst; i < palette.entries.size(); ++i) {
        const Rgba& e = palette.entries[i];
        colors.push_back(Pixel(e.b, e.g, e.r));
    }
    return std::optional<NearestColor>(std::in_place, colors);
}

}  // namespace

AlphaEntries::AlphaEntries(const AlphaPalette& palette)
    : transparent_(palette.transparent), opaqueFirst_(static_cast<uint32_t>(palette.opaqueFirst)),
      opaque_(opaqueSearch(palette)), all_(palette.entries, 0, palette.entries.size()) {}

void mapWithAlpha(const RgbaRows& rows, const AlphaPalette& palette, std::vector<uint8_t>& indices) {
    AlphaEntries entries(palette);
    indices.resize(rows.pixelCount());
    uint8_t* out = indices.data();
    // Runs of one color (flat areas, the transparent surround) cost one search.
    uint32_t lastColor = 0;
    uint8_t lastIndex = static_cast<uint8_t>(entries.forTransparent());
    for (int32_t y = 0; y < rows.height(); ++y) {
        const uint8_t* p = rows.row(y);
        for (int32_t x = 0; x < rows.width(); ++x, p += 4) {
            const uint32_t color = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
            if (p[3] == 0 || color != lastColor) {
                if (p[3] == 0) {
                    lastIndex = static_cast<uint8_t>(entries.forTransparent());
                } else if (p[3] == 255) {
                    lastIndex = static_cast<uint8_t>(entries.forOpaque(p[0], p[1], p[2]));
                } else {
                    lastIndex = static_cast<uint8_t>(entries.forTranslucent(premultiplied(p)));
                }
                lastColor = p[3] == 0 ? 0 : color;
            }
            *out++ = lastIndex;
        }
    }
}

namespace {

// Floyd and Steinberg's weights, as the opaque diffusion uses them.
constexpr float kAhead = 7.f / 16;
constexpr float kBelowBehind = 3.f / 16;
constexpr float kBelow = 5.f / 16;
constexpr float kBelowAhead = 1.f / 16;

// The error passed on is held to this in each channel: a color the palette cannot mix would
// otherwise carry its error on and on, breaking out as speckles.
constexpr float kErrorLimit = 64.f;

float clampTo(float value, float low, float high) { return std::min(std::max(value, low), high); }

}  // namespace

void diffuseWithAlpha(const RgbaRows& rows, const AlphaPalette& palette, float strength, std::vector<uint8_t>& indices) {
    AlphaEntries entries(palette);
    const int32_t width = rows.width();
    indices.resize(rows.pixelCount());
    // Errors waiting for this row and the next, one column of margin on each side.
    std::vector<Premultiplied> here(static_cast<size_t>(width) + 2, Premultiplied{{0, 0, 0, 0}});
    std::vector<Premultiplied> below = here;
    const uint32_t transparent = entries.forTransparent();
    for (int32_t y = 0; y < rows.height(); ++y) {
        const uint8_t* row = rows.row(y);
        uint8_t* out = indices.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
        std::fill(below.begin(), below.end(), Premultiplied{{0, 0, 0, 0}});
        // Every other row right to left, so that errors do not all lean one way.
        const bool leftward = y % 2 == 1;
        for (int32_t i = 0; i < width; ++i) {
            const int32_t x = leftward ? width - 1 - i : i;
            const ptrdiff_t step = leftward ? -1 : 1;
            const uint8_t* p = row + static_cast<size_t>(x) * 4;
            const size_t at = static_cast<size_t>(x) + 1;
            if (p[3] == 0) {
                // A hole takes no error and passes none on.
                out[x] = static_cast<uint8_t>(transparent);
                continue;
            }
            Premultiplied wanted = premultiplied(p);
            const Premultiplied& carried = here[at];
            uint32_t index = 0;
            if (p[3] == 255) {
                for (int c = 0; c < 3; ++c) wanted.v[c] = clampTo(wanted.v[c] + carried.v[c], 0, 255);
                index = entries.forOpaque(static_cast<int32_t>(std::lround(wanted.v[0])),
                                          static_cast<int32_t>(std::lround(wanted.v[1])),
                                          static_cast<int32_t>(std::lround(wanted.v[2])));
            } else {
                wanted.v[3] = clampTo(wanted.v[3] + carried.v[3], 0, 255);
                for (int c = 0; c < 3; ++c) wanted.v[c] = clampTo(wanted.v[c] + carried.v[c], 0, wanted.v[3]);
                index = entries.forTranslucent(wanted);
            }
            out[x] = static_cast<uint8_t>(index);
            const Premultiplied& drawn = entries.premultipliedEntry(index);
            Premultiplied error;
            for (int c = 0; c < 4; ++c) {
                const float e = (wanted.v[c] - drawn.v[c]) * strength;
                error.v[c] = clampTo(e, -kErrorLimit, kErrorLimit);
            }
            // An opaque pixel's alpha is exact whatever it is drawn in.
            if (p[3] == 255) error.v[3] = 0;
            const size_t ahead = static_cast<size_t>(static_cast<ptrdiff_t>(at) + step);
            const size_t behind = static_cast<size_t>(static_cast<ptrdiff_t>(at) - step);
            for (int c = 0; c < 4; ++c) {
                here[ahead].v[c] += error.v[c] * kAhead;
                below[behind].v[c] += error.v[c] * kBelowBehind;
                below[at].v[c] += error.v[c] * kBelow;
                below[ahead].v[c] += error.v[c] * kBelowAhead;
            }
        }
        std::swap(here, below);
    }
}

}  // namespace colorquant
