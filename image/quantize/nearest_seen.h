// The palette entry nearest what a partly transparent pixel shows (rgba_rows.h). As for opaque
// colors (nearest_color), the space is cut into cells, and each cell met lists once the entries
// that can be nearest to some point in it: an entry is left off only where even its nearest
// point of the cell is farther than the farthest point of the cell from another entry, so the
// answer is always that of a search of the whole palette. A cell's list goes by distance from
// the cell's center, so that a search stops as soon as no entry further down can be nearer.
//
// Cells are 8 steps a side in each color and 8 steps of alpha (finer ones are met so seldom
// twice that making their lists costs more than they save). A pixel of alpha a shows colors
// within a / 2 of mid grey, so each band of alpha holds only the cells of colors that near:
// together a quarter of the whole grid, and a band's table is made once a pixel falls in it.
// Diffused colors wander over many cells, so each block of 2 x 2 x 2 x 2 cells lists its
// candidates first, from the whole palette, and its cells choose theirs from the block's: no
// entry left off a block can be nearest anywhere in it.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "image/quantize/rgba_entry.h"
#include "image/quantize/rgba_rows.h"

namespace colorquant {

class NearestSeen {
public:
    // Among entries [first, last) of the palette (at most 256, first < last).
    // Throws std::bad_alloc.
    NearestSeen(const std::vector<RgbaEntry>& palette, size_t first, size_t last);

    // The index in the palette of the entry nearest p (as a pixel shows it, colors within
    // alpha / 2 of mid grey), by squared distance; the earlier one where two are equally near.
    uint32_t nearest(const Seen& p) {
        const Cell cell = cells_.cellOf(p);
        std::vector<uint32_t>& band = bands_[cell.band];
        if (band.empty()) band.assign(cells_.cellsInBand(cell.band), kNoList);
        uint32_t list = band[cell.index];
        if (list == kNoList) list = band[cell.index] = addList(cell);
        const Candidate* candidates = lists_.data() + list;
        const uint32_t count = candidates[0].entry;
        // By the triangle inequality an entry is at least its distance from the center less
        // the point's own distance from it away from the point.
        const float offCenter = std::sqrt(seenDistance(p, cells_.centerOf(cell)));
        uint32_t best = candidates[1].entry;
        float bestDistance = seenDistance(p, entries_[best]);
        float reach = slack(std::sqrt(bestDistance) + offCenter);
        for (uint32_t i = 2; i <= count && candidates[i].fromCenter <= reach; ++i) {
            const uint32_t e = candidates[i].entry;
            const float d = seenDistance(p, entries_[e]);
            if (d < bestDistance || (d == bestDistance && e < best)) {
                bestDistance = d;
                best = e;
                reach = slack(std::sqrt(bestDistance) + offCenter);
            }
        }
        return first_ + best;
    }

    // The entry as nearest compares it.
    const Seen& entry(uint32_t index) const { return entries_[index - first_]; }

private:
    static constexpr uint32_t kNoList = UINT32_MAX;

    struct Cell {
        uint32_t band;                // alpha / side
        std::array<uint32_t, 3> color;  // each color / side, within the band's range
        uint32_t index;               // within the band
    };

    // Cells of one size: side steps a side, bands of side steps of alpha.
    class Grid {
    public:
        explicit Grid(float side);
        size_t cellsInBand(uint32_t band) const {
            const size_t n = count_[band];
            return n * n * n;
        }
        Cell cellOf(const Seen& p) const {
            Cell cell;
            cell.band = std::min(bands_ - 1, static_cast<uint32_t>(std::max(alphaOf(p), 0.f) / side_));
            const uint32_t low = origin_[cell.band], n = count_[cell.band];
            // A point a rounding outside its band's colors stays in the band's nearest cell.
            for (int c = 0; c < 3; ++c) {
                const auto k = static_cast<uint32_t>(std::max(p.v[c], 0.f) / side_);
                cell.color[static_cast<size_t>(c)] = std::clamp(k, low, low + n - 1);
            }
            return withIndex(cell);
        }
        Cell withIndex(Cell cell) const {
            const uint32_t low = origin_[cell.band], n = count_[cell.band];
            cell.index = ((cell.color[0] - low) * n + (cell.color[1] - low)) * n + (cell.color[2] - low);
            return cell;
        }
        Float4 lowCorner(const Cell& cell) const {
            return Float4{static_cast<float>(cell.color[0]) * side_, static_cast<float>(cell.color[1]) * side_,
                          static_cast<float>(cell.color[2]) * side_, static_cast<float>(cell.band) * side_ * kAlphaScale};
        }
        Float4 size() const { return Float4{side_, side_, side_, side_ * kAlphaScale}; }
        Seen centerOf(const Cell& cell) const { return Seen{lowCorner(cell) + size() / 2}; }
        uint32_t bands() const { return bands_; }

    private:
        float side_;
        uint32_t bands_;
        std::vector<uint32_t> origin_;  // each band's first cell of every color
        std::vector<uint32_t> count_;   // and its number of cells of every color
    };

    // A hair more, so that rounding never leaves out an entry as near as the best.
    static float slack(float distance) { return distance * 1.0001f + 1e-3f; }

    // An entry (counted from first_) and its distance from the cell's center; the first of
    // each list holds in entry the number that follow.
    struct Candidate {
        float fromCenter;
        uint32_t entry;
    };
    uint32_t addList(const Cell& cell);
    // The cell's block's candidates, in palette order: where they start in blockEntries_, and
    // how many.
    std::pair<uint32_t, uint32_t> blockCandidates(const Cell& cell);
    // Those of [candidates, candidates + count) that can be nearest somewhere in [low, high).
    void keepPossible(const uint8_t* candidates, uint32_t count, Float4 low, Float4 high, std::vector<uint8_t>& kept);

    Grid cells_;
    Grid blocks_;
    uint32_t first_;
    std::vector<Seen> entries_;  // from first_
    std::vector<uint8_t> everyEntry_;
    // For each band of cells, where each cell's list starts in lists_, or kNoList; empty until
    // a point falls in the band.
    std::vector<std::vector<uint32_t>> bands_;
    std::vector<Candidate> lists_;
    // For each band of blocks, where each block's candidates start in blockEntries_ (kNoList
    // until made), and their number.
    std::vector<std::vector<std::pair<uint32_t, uint32_t>>> blockBands_;
    std::vector<uint8_t> blockEntries_;
    std::vector<float> nearestPoint_;  // keepPossible's own, kept to spare an allocation a cell
    std::vector<uint8_t> kept_;        // the same
};

}  // namespace colorquant
