// Heckbert's median cut over histogram cells.
#include <algorithm>
#include <numeric>
#include <stdexcept>

#include "image/quantize/classic_palettes.h"

namespace colorquant {

namespace {

// Cells order[first, last) and their pixels.
struct Box {
    size_t first = 0;
    size_t last = 0;
    uint64_t count = 0;
};

// The channel along which the box's cells spread widest, the first of equally wide ones.
size_t longestSide(const std::vector<ColorCell>& cells, const uint32_t* members, size_t size) {
    Vector3 low = cells[members[0]].mean;
    Vector3 high = low;
    for (size_t i = 1; i < size; ++i) {
        const Vector3& mean = cells[members[i]].mean;
        for (size_t c = 0; c < 3; ++c) {
            low[c] = std::min(low[c], mean[c]);
            high[c] = std::max(high[c], mean[c]);
        }
    }
    size_t longest = 0;
    for (size_t c = 1; c < 3; ++c) {
        if (high[c] - low[c] > high[longest] - low[longest]) longest = c;
    }
    return longest;
}

}  // namespace

CellGroups medianCutGroups(const std::vector<ColorCell>& cells, int colorCount) {
    if (colorCount < kMinClassicColors || colorCount > kMaxClassicColors) {
        throw std::invalid_argument("medianCutGroups: 2 to 256 colors");
    }
    CellGroups groups;
    groups.groupOf.assign(cells.size(), 0);
    if (cells.empty()) return groups;
    std::vector<uint32_t> order(cells.size());
    std::iota(order.begin(), order.end(), 0u);
    std::vector<Box> boxes{{0, cells.size(), 0}};
    for (const ColorCell& cell : cells) boxes[0].count += cell.count;
    while (boxes.size() < static_cast<size_t>(colorCount)) {
        // The box of most pixels that can still be cut, the earliest made of equally full ones.
        size_t chosen = boxes.size();
        for (size_t b = 0; b < boxes.size(); ++b) {
            if (boxes[b].last - boxes[b].first < 2) continue;
            if (chosen == boxes.size() || boxes[b].count > boxes[chosen].count) chosen = b;
        }
        if (chosen == boxes.size()) break;
        const Box box = boxes[chosen];
        uint32_t* const members = order.data() + box.first;
        const size_t size = box.last - box.first;
        const size_t side = longestSide(cells, members, size);
        std::sort(members, members + size, [&](uint32_t a, uint32_t b) {
            const double ma = cells[a].mean[side], mb = cells[b].mean[side];
            return ma != mb ? ma < mb : a < b;
        });
        // The first cell at which half the box's pixels are reached closes the lower box; the
        // upper one keeps at least the last cell.
        uint64_t below = 0;
        size_t cut = 0;
        while (cut < size) {
            below += cells[members[cut]].count;
            ++cut;
            if (2 * below >= box.count) break;
        }
        if (cut == size) {
            --cut;
            below -= cells[members[cut]].count;
        }
        boxes[chosen] = Box{box.first, box.first + cut, below};
        boxes.push_back(Box{box.first + cut, box.last, box.count - below});
    }
    for (size_t b = 0; b < boxes.size(); ++b) {
        for (size_t i = boxes[b].first; i < boxes[b].last; ++i) groups.groupOf[order[i]] = static_cast<uint32_t>(b);
    }
    groups.groupCount = boxes.size();
    return groups;
}

}  // namespace colorquant
