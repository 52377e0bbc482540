/*
 * Builds the candidate lists that nearest() searches, one for a cell when a point first falls in
 * it. addList gets from blockCandidates the entries possible somewhere in the surrounding block,
 * chosen from the whole palette, and narrows them to the cell before sorting. Both steps leave
 * their result in kept_, so each copies it out before keepPossible runs again.
 */
#include "image/quantize/nearest_seen.h"

namespace colorquant {

NearestSeen::Grid::Grid(float side) : side_(side), bands_(static_cast<uint32_t>(256 / side)) {
    const auto perColor = static_cast<int32_t>(256 / side);
    for (uint32_t band = 0; band < bands_; ++band) {
        // Alpha below side * (band + 1) shows colors within half of that of mid grey.
        const float reach = side * static_cast<float>(band + 1) / 2;
        // With side 8, band 3 has a reach of 16, so only cells touching the 32 steps around mid
        // grey are counted. The clamps hold the widest bands within the grid.
        const int32_t low = std::max(0, static_cast<int32_t>(std::floor((kMidGrey - reach) / side)));
        const int32_t high = std::min(perColor - 1, static_cast<int32_t>(std::floor((kMidGrey + reach) / side)));
        origin_.push_back(static_cast<uint32_t>(low));
        count_.push_back(static_cast<uint32_t>(high - low + 1));
    }
}

NearestSeen::NearestSeen(const std::vector<RgbaEntry>& palette, size_t first, size_t last)
    : cells_(8.f), blocks_(16.f), first_(static_cast<uint32_t>(first)), bands_(cells_.bands()),
      blockBands_(blocks_.bands()) {
    for (size_t i = first; i < last; ++i) {
        everyEntry_.push_back(static_cast<uint8_t>(i - first));
        entries_.push_back(seen(palette[i]));
    }
    nearestPoint_.resize(entries_.size());
}

// Distances are squared and measured channel by channel: for a box from 8 to 16 and an entry at
// 20, outside is 4 and across is 12. bound is the smallest of the farthest distances, so an entry
// beyond it even at its nearest point can win nowhere in the box. kept must not be the storage
// behind candidates, as it is cleared before they are read again.
void NearestSeen::keepPossible(const uint8_t* candidates, uint32_t count, Float4 low, Float4 high,
                               std::vector<uint8_t>& kept) {
    float bound = INFINITY;
    const Float4 zero{};
    for (uint32_t i = 0; i < count; ++i) {
        const Float4 v = entries_[candidates[i]].v;
        Float4 outside = low - v;
        const Float4 above = v - high;
        outside = outside > above ? outside : above;
        outside = outside > zero ? outside : zero;
        Float4 across = v - low;
        across = across < zero ? -across : across;
        Float4 acrossHigh = v - high;
        acrossHigh = acrossHigh < zero ? -acrossHigh : acrossHigh;
        across = across > acrossHigh ? across : acrossHigh;
        const Float4 near = outside * outside, far = across * across;
        nearestPoint_[i] = (near[0] + near[1]) + (near[2] + near[3]);
        bound = std::min(bound, (far[0] + far[1]) + (far[2] + far[3]));
    }
    kept.clear();
    for (uint32_t i = 0; i < count; ++i) {
        // The entry that set bound passes too, so a list is not empty and nearest() can read its
        // first candidate unchecked.
        if (nearestPoint_[i] <= slack(bound)) kept.push_back(candidates[i]);
    }
}

std::pair<uint32_t, uint32_t> NearestSeen::blockCandidates(const Cell& cell) {
    // The block holding the cell's center.
    const Cell block = blocks_.cellOf(cells_.centerOf(cell));
    std::vector<std::pair<uint32_t, uint32_t>>& band = blockBands_[block.band];
    if (band.empty()) band.assign(blocks_.cellsInBand(block.band), {kNoList, 0});
    std::pair<uint32_t, uint32_t>& found = band[block.index];
    if (found.first == kNoList) {
        const Float4 low = blocks_.lowCorner(block);
        keepPossible(everyEntry_.data(), static_cast<uint32_t>(everyEntry_.size()), low, low + blocks_.size(), kept_);
        found = {static_cast<uint32_t>(blockEntries_.size()), static_cast<uint32_t>(kept_.size())};
        blockEntries_.insert(blockEntries_.end(), kept_.begin(), kept_.end());
    }
    return found;
}

uint32_t NearestSeen::addList(const Cell& cell) {
    const auto [first, count] = blockCandidates(cell);
    const Float4 low = cells_.lowCorner(cell);
    keepPossible(blockEntries_.data() + first, count, low, low + cells_.size(), kept_);
    const Seen center = cells_.centerOf(cell);
    const auto start = static_cast<uint32_t>(lists_.size());
    lists_.push_back(Candidate{0, static_cast<uint32_t>(kept_.size())});
    // Square roots, because nearest() relies on the triangle inequality, which holds for distances
    // and not for their squares.
    for (const uint8_t e : kept_) lists_.push_back(Candidate{std::sqrt(seenDistance(center, entries_[e])), e});
    std::sort(lists_.begin() + start + 1, lists_.end(), [](const Candidate& a, const Candidate& b) {
        return a.fromCenter < b.fromCenter || (a.fromCenter == b.fromCenter && a.entry < b.entry);
    });
    return start;
}

}  // namespace colorquant
