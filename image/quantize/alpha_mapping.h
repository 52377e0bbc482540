// The last stage for a picture with alpha: every pixel drawn in an entry of its own kind
// (alpha_quantize.h), either the nearest one (mapWithAlpha) or by error diffusion
// (diffuseWithAlpha).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "image/quantize/alpha_palette.h"
#include "image/quantize/nearest_color.h"
#include "image/quantize/nearest_seen.h"
#include "image/quantize/rgba_rows.h"

namespace colorquant {

// The entry each kind of pixel may be drawn in. Throws std::bad_alloc.
class AlphaEntries {
public:
    explicit AlphaEntries(const AlphaPalette& palette);

    // A fully transparent pixel: the transparent entry, or where the palette has none (a
    // single entry for a mostly visible picture) the nearest.
    uint32_t forTransparent() {
        if (transparent_ >= 0) return static_cast<uint32_t>(transparent_);
        return all_.nearest(Seen{Float4{kMidGrey, kMidGrey, kMidGrey, 0}});
    }
    // A fully opaque pixel: the nearest opaque entry, by the opaque palette's own measure.
    uint32_t forOpaque(int32_t red, int32_t green, int32_t blue) {
        if (opaque_) return opaqueFirst_ + opaque_->nearest(red, green, blue);
        return all_.nearest(Seen{Float4{static_cast<float>(red), static_cast<float>(green),
                                        static_cast<float>(blue), 255.f * kAlphaScale}});
    }
    // A partly transparent pixel: the entry of any kind nearest what it shows.
    uint32_t forTranslucent(const Seen& p) { return all_.nearest(p); }

    const Seen& seenEntry(uint32_t index) const { return all_.entry(index); }

private:
    int32_t transparent_;
    uint32_t opaqueFirst_;
    std::optional<NearestColor> opaque_;
    NearestSeen all_;
};

// indices: one per pixel, top row first (resized).
void mapWithAlpha(const RgbaRows& rows, const AlphaPalette& palette, std::vector<uint8_t>& indices);
// strength: the share of each opaque pixel's error passed on, 0 to 1. Partly transparent
// pixels take and pass no error, each drawn in the entry nearest it (the entry of exactly its
// color where there is one), so that a flat translucent area takes none and a picture the
// palette holds exactly comes back exactly.
void diffuseWithAlpha(const RgbaRows& rows, const AlphaPalette& palette, float strength, std::vector<uint8_t>& indices);

}  // namespace colorquant
