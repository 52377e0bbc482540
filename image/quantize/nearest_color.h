// The nearest palette color of any color, for a pass that cannot map the picture in one sweep
// because each pixel's color depends on the pixels before it (error diffusion).
//
// As in the mapping stage, the color cube is cut into cells of 4 x 4 x 4 colors, and for each
// cell only the palette entries that can be nearest to some color in it are compared. Here
// every cell met gets the nearest entry of each of its 64 colors worked out at once, so that
// any later color of the cell costs two look-ups: a diffused picture meets far fewer cells
// than it has pixels, yet, its colors lying between palette colors, most of them hold several
// candidates. Tables are made the first time a cell is met, since diffused colors wander over
// cells that the picture's own colors never occupy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "image/pixel.h"

namespace colorquant {

class NearestColor {
public:
    // 1 to 256 colors (std::invalid_argument otherwise). Throws std::bad_alloc.
    explicit NearestColor(const std::vector<Pixel>& palette);

    // The index of the palette color nearest to (red, green, blue), each 0 to 255, by squared
    // distance; the earlier entry where two are equally near.
    uint32_t nearest(int32_t red, int32_t green, int32_t blue) {
        const uint32_t cell = cellOf(red, green, blue);
        uint32_t table = tableOfCell_[cell];
        if (table == kNoTable) table = addTable(cell);
        return nearest_[table + placeOf(red, green, blue)];
    }

    // The same in pieces, for a loop that keeps the tables' addresses in registers: where the
    // table of each cell starts among the tables (kNoTable until addTable), and the tables,
    // which addTable may move.
    static constexpr uint32_t kBits = 6;
    static constexpr uint32_t kShift = 8 - kBits;
    static constexpr int32_t kOffsetMask = (1 << kShift) - 1;
    static constexpr uint32_t kColorsPerCell = 1u << (3 * kShift);
    // No table is numbered 0 (the tables start with an unused one), so that the cells' starts
    // can lie in zeroed pages: a picture that meets few cells never touches most of them.
    static constexpr uint32_t kNoTable = 0;
    // Every cell's table and the shared ones start within 32 bits.
    static_assert(((uint64_t{1} << (3 * kBits)) + 256 + 1) * kColorsPerCell <= UINT32_MAX);
    static uint32_t cellOf(int32_t red, int32_t green, int32_t blue) {
        return static_cast<uint32_t>(red >> kShift) << (2 * kBits) | static_cast<uint32_t>(green >> kShift) << kBits |
               static_cast<uint32_t>(blue >> kShift);
    }
    static uint32_t placeOf(int32_t red, int32_t green, int32_t blue) {
        return static_cast<uint32_t>(red & kOffsetMask) << (2 * kShift) | static_cast<uint32_t>(green & kOffsetMask) << kShift |
               static_cast<uint32_t>(blue & kOffsetMask);
    }
    const uint32_t* tableOfCell() const { return tableOfCell_.get(); }
    const uint8_t* tables() const { return nearest_.data(); }
    // Makes the cell's table; returns where it starts.
    uint32_t addTable(uint32_t cell) { return tableOfCell_[cell] = tabulate(cell) * kColorsPerCell; }

private:

    // Appends the nearest entries of the cell's colors; returns the number of their table.
    // Most cells met lie wholly on one palette color's side: they share that color's table,
    // table number i + 1 for palette entry i, 64 times the same entry. The shared tables stay in
    // the fastest cache, and a look-up takes no branch on which kind of cell it is in, a
    // choice that follows no pattern a branch predictor could learn.
    uint32_t tabulate(uint32_t cell);

    // Cells are grouped in blocks of kCellsPerBlockSide^3, whose lists of the entries that can
    // be nearest to some color of the block are made once, at the first cell met in each.
    static constexpr uint32_t kCellsPerBlockSide = 2;
    static constexpr uint32_t kBlockBits = kBits - 1;
    static_assert(kCellsPerBlockSide << kBlockBits == 1u << kBits);
    // Writes the block's candidates in palette order; returns their number (at least 1).
    size_t candidatesOfBlock(uint32_t block, uint8_t* candidates) const;

    std::vector<int32_t> red_, green_, blue_;  // the palette, channel by channel
    // The same four entries to a vector, as floats (exact for these whole numbers), the last
    // group filled up with copies of the last entry.
    using Float4 = float __attribute__((vector_size(16)));
    std::vector<Float4> redGroups_, greenGroups_, blueGroups_;
    struct FreeZeroed {
        void operator()(uint32_t* memory) const { std::free(memory); }
    };
    using ZeroedStarts = std::unique_ptr<uint32_t[], FreeZeroed>;
    static ZeroedStarts zeroedStarts(size_t count);
    ZeroedStarts tableOfCell_;  // the first entry of each cell's table, or kNoTable
    std::vector<uint8_t> nearest_;  // kColorsPerCell entries per table
    // Where each block's list starts in blockCandidates_ (past an unused first byte), or
    // kNoTable; a list is its length
    // less one, then its entries.
    ZeroedStarts blockList_;
    std::vector<uint8_t> blockCandidates_;
};

}  // namespace colorquant
