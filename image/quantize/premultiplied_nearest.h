// The palette entry nearest a color in premultiplied space (red, green and blue times
// coverage, and alpha), where partly transparent pixels are compared. As for opaque colors
// (nearest_color), the space is cut into cells, and each cell met lists once the entries that
// can be nearest to some color in it: an entry is left off only where even its nearest point of
// the cell is farther than the farthest point of the cell from another entry, so the answer is
// always that of a search of the whole palette. A cell's list goes by distance from the cell's
// center, so that a color's search stops as soon as no entry further down can be nearer.
//
// Cells are 4 steps a side. A premultiplied color is never above its alpha, so the cells of
// each band of alpha cover only the colors up to it: all of them together are a quarter of the
// full grid, and a band's table is made only once a color falls in it. Diffused colors wander
// over many cells, so each block of 2 x 2 x 2 x 2 cells lists its candidates first, from the
// whole palette, and its cells choose theirs from the block's: no entry left off a block can
// be nearest anywhere in it.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "colorquant/quantize.h"
#include "image/quantize/rgba_rows.h"

namespace colorquant {

class PremultipliedNearest {
public:
    // Among entries [first, last) of the palette (at most 256, first < last).
    // Throws std::bad_alloc.
    PremultipliedNearest(const std::vector<Rgba>& palette, size_t first, size_t last);

    // The index in the palette of the entry nearest p (each channel 0 to 255, no color above
    // alpha), by squared distance; the earlier one where two are equally near.
    uint32_t nearest(const Premultiplied& p) {
        const Cell cell = cellOf(p);
        std::vector<uint32_t>& band = bands_[cell.band];
        if (band.empty()) band.assign(cellsInBand(cell.band), kNoList);
        uint32_t list = band[cell.index];
        if (list == kNoList) list = band[cell.index] = addList(cell);
        const Candidate* candidates = lists_.data() + list;
        const uint32_t count = candidates[0].entry;
        // By the triangle inequality an entry is at least its distance from the center less
        // the color's own distance from it away from the color.
        const float offCenter = std::sqrt(premultipliedDistance(p, centerOf(cell)));
        uint32_t best = candidates[1].entry;
        float bestDistance = premultipliedDistance(p, entries_[best]);
        float reach = slack(std::sqrt(bestDistance) + offCenter);
        for (uint32_t i = 2; i <= count && candidates[i].fromCenter <= reach; ++i) {
            const uint32_t e = candidates[i].entry;
            const float d = premultipliedDistance(p, entries_[e]);
            if (d < bestDistance || (d == bestDistance && e < best)) {
                bestDistance = d;
                best = e;
                reach = slack(std::sqrt(bestDistance) + offCenter);
            }
        }
        return first_ + best;
    }

    // The entry's premultiplied color, as nearest compares it.
    const Premultiplied& entry(uint32_t index) const { return entries_[index - first_]; }

private:
    static constexpr uint32_t kNoList = UINT32_MAX;
    static constexpr float kSide = 4.f;
    static constexpr uint32_t kBands = 64;

    struct Cell {
        uint32_t band;  // alpha / 4
        uint32_t red, green, blue;  // each channel / 4, at most band
        uint32_t index;  // within the band
    };
    static size_t cellsInBand(uint32_t band) { return size_t{band + 1} * (band + 1) * (band + 1); }
    // The block of a cell, itself a cell of twice the side.
    static Cell blockOf(const Cell& cell) {
        Cell block;
        block.band = cell.band / 2;
        block.red = cell.red / 2;
        block.green = cell.green / 2;
        block.blue = cell.blue / 2;
        const uint32_t side = block.band + 1;
        block.index = (block.red * side + block.green) * side + block.blue;
        return block;
    }
    static Cell cellOf(const Premultiplied& p) {
        Cell cell;
        cell.band = std::min(kBands - 1, static_cast<uint32_t>(p.v[3] / kSide));
        // A color a rounding above its alpha stays in its alpha's band.
        cell.red = std::min(cell.band, static_cast<uint32_t>(p.v[0] / kSide));
        cell.green = std::min(cell.band, static_cast<uint32_t>(p.v[1] / kSide));
        cell.blue = std::min(cell.band, static_cast<uint32_t>(p.v[2] / kSide));
        const uint32_t side = cell.band + 1;
        cell.index = (cell.red * side + cell.green) * side + cell.blue;
        return cell;
    }
    static Float4 lowCorner(const Cell& cell, float side = kSide) {
        return Float4{static_cast<float>(cell.red), static_cast<float>(cell.green), static_cast<float>(cell.blue),
                      static_cast<float>(cell.band)} *
               side;
    }
    static Premultiplied centerOf(const Cell& cell) { return Premultiplied{lowCorner(cell) + kSide / 2}; }
    // A hair more, so that rounding never leaves out an entry as near as the best.
    static float slack(float distance) { return distance * 1.0001f + 1e-3f; }

    // An entry (counted from first_) and its distance from the cell's center; the first of
    // each list holds in entry the number that follow.
    struct Candidate {
        float fromCenter;
        uint32_t entry;
    };
    uint32_t addList(const Cell& cell);
    // The block's candidates, in palette order: where they start in blockEntries_, and how many.
    std::pair<uint32_t, uint32_t> blockCandidates(const Cell& cell);
    // Those of [candidates, candidates + count) that can be nearest somewhere in [low, high).
    void keepPossible(const uint8_t* candidates, uint32_t count, Float4 low, Float4 high, std::vector<uint8_t>& kept);

    uint32_t first_;
    std::vector<Premultiplied> entries_;  // from first_
    // For each band of alpha, where each cell's list starts in lists_, or kNoList; empty until
    // a color falls in the band.
    std::vector<std::vector<uint32_t>> bands_;
    std::vector<Candidate> lists_;
    std::vector<float> nearestPoint_;  // keepPossible's own, kept to spare an allocation a cell
    std::vector<uint8_t> kept_;        // the same
    // For each block band, where each block's candidates start in blockEntries_ (kNoList until
    // made), and their number.
    std::vector<std::vector<std::pair<uint32_t, uint32_t>>> blockBands_;
    std::vector<uint8_t> blockEntries_;
    std::vector<uint8_t> everyEntry_;
};

}  // namespace colorquant
