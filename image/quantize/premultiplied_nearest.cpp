/*
 * Builds, for one cell of premultiplied color space, the list of palette entries that can be
 * nearest to some color in it, by comparing squared distances to the cell's nearest and farthest
 * points.
 */
#include "image/quantize/premultiplied_nearest.h"

#include <algorithm>
#include <cmath>

namespace colorquant {

PremultipliedNearest::PremultipliedNearest(const std::vector<Rgba>& palette, size_t first, size_t last)
    : first_(static_cast<uint32_t>(first)), listOfCell_(kPremultipliedCells, kNoList) {
    for (size_t i = first; i < last; ++i) entries_.push_back(premultiplied(palette[i]));
}

uint32_t PremultipliedNearest::addList(uint32_t cell) {
    float low[4], high[4];
    for (int c = 0; c < 4; ++c) {
        // The cell number packs four 5-bit coordinates, channel 0 in the highest bits and channel
        // 3 in the lowest.
        const uint32_t top = (cell >> (5 * (3 - c))) & 31;
        low[c] = static_cast<float>(top) * kPremultipliedCellSide;
        // The last cell of a channel also holds 255 and anything clamped to it.
        high[c] = top == 31 ? 256.f : low[c] + kPremultipliedCellSide;
    }
    std::vector<float> nearestPoint(entries_.size()), farthestPoint(entries_.size());
    float bound = INFINITY;
    for (size_t e = 0; e < entries_.size(); ++e) {
        float near = 0, far = 0;
        for (int c = 0; c < 4; ++c) {
            const float v = entries_[e].v[c];
            // Zero where v lies within the cell's span on this channel.
            const float outside = std::max({low[c] - v, v - high[c], 0.f});
            const float across = std::max(std::abs(v - low[c]), std::abs(v - high[c]));
            near += outside * outside;
            far += across * across;
        }
        nearestPoint[e] = near;
        farthestPoint[e] = far;
        // The entry that sets the bound has its nearest point no farther than its farthest, so it
        // passes the test below and the list is never empty.
        bound = std::min(bound, far);
    }
    const auto start = static_cast<uint32_t>(lists_.size());
    lists_.push_back(0);
    for (size_t e = 0; e < entries_.size(); ++e) {
        // A hair of slack, so that rounding in the bounds never leaves out a tie.
        if (nearestPoint[e] <= bound * 1.0001f + 1e-3f) lists_.push_back(static_cast<uint8_t>(e));
    }
    // Stored less one so that 256 entries still fit a byte: with start 10 and three entries kept,
    // the size is 14 and 2 is stored.
    lists_[start] = static_cast<uint8_t>(lists_.size() - start - 2);
    return start;
}

}  // namespace colorquant
