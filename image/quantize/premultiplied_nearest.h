// The palette entry nearest a color in premultiplied space (red, green and blue times
// coverage, and alpha), where partly transparent pixels are compared. As for opaque colors
// (nearest_color), the space is cut into cells, and each cell met lists once the entries that
// can be nearest to some color in it: an entry is left off only where even its nearest point of
// the cell is farther than the farthest point of the cell from another entry, so the answer is
// always that of a search of the whole palette.
#pragma once

#include <cstdint>
#include <vector>

#include "colorquant/quantize.h"
#include "image/quantize/alpha_census.h"
#include "image/quantize/rgba_rows.h"

namespace colorquant {

class PremultipliedNearest {
public:
    // Among entries [first, last) of the palette (at most 256, first < last).
    // Throws std::bad_alloc.
    PremultipliedNearest(const std::vector<Rgba>& palette, size_t first, size_t last);

    // The index in the palette of the entry nearest p (each channel 0 to 255), by squared
    // distance; the earlier one where two are equally near.
    uint32_t nearest(const Premultiplied& p) {
        const uint32_t cell = premultipliedCellOf(p);
        uint32_t list = listOfCell_[cell];
        if (list == kNoList) list = listOfCell_[cell] = addList(cell);
        const uint8_t* candidates = lists_.data() + list;
        const size_t count = size_t{candidates[0]} + 1;
        uint32_t best = candidates[1];
        float bestDistance = premultipliedDistance(p, entries_[best]);
        for (size_t i = 2; i <= count; ++i) {
            const float d = premultipliedDistance(p, entries_[candidates[i]]);
            if (d < bestDistance) {
                bestDistance = d;
                best = candidates[i];
            }
        }
        return first_ + best;
    }

    // The entry's premultiplied color, as nearest compares it.
    const Premultiplied& entry(uint32_t index) const { return entries_[index - first_]; }

private:
    static constexpr uint32_t kNoList = UINT32_MAX;
    uint32_t addList(uint32_t cell);

    uint32_t first_;
    std::vector<Premultiplied> entries_;  // from first_
    std::vector<uint32_t> listOfCell_;   // where each cell's list starts in lists_, or kNoList
    std::vector<uint8_t> lists_;         // each list: its length less one, then entries from first_
};

}  // namespace colorquant
