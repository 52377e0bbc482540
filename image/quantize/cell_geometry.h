// The coarse cells of the color cube, which the histogram counts and the mapping lists its
// candidates for: each channel cut into 64 steps of 4 values. Fine enough that all the pixels of
// a cell belong to the same palette color nearly everywhere, coarse enough to stay small.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/pixel.h"

namespace colorquant {

inline constexpr uint32_t kCellBits = 6;
inline constexpr uint32_t kCellSide = 1u << kCellBits;
inline constexpr uint32_t kCellShift = 8 - kCellBits;  // bits of a channel inside its cell
inline constexpr uint32_t kCoarseCellCount = 1u << (3 * kCellBits);
inline constexpr uint32_t kColorsPerCell = 1u << (3 * kCellShift);
inline constexpr uint32_t kOffsetMask = (1u << kCellShift) - 1;  // a channel's offset in its cell

// Cells are numbered red, green, blue from the highest bits, so ascending numbers go in color order.
inline uint32_t coarseCellOf(Pixel color) {
    return (uint32_t{color.red} >> kCellShift) << (2 * kCellBits) | (uint32_t{color.green} >> kCellShift) << kCellBits |
           uint32_t{color.blue} >> kCellShift;
}

// A color's place among the kColorsPerCell colors of its cell, in the same channel order.
inline uint32_t colorInCell(Pixel color) {
    return (color.red & kOffsetMask) << (2 * kCellShift) | (color.green & kOffsetMask) << kCellShift |
           (color.blue & kOffsetMask);
}

// The lowest value of channel c (0 red, 1 green, 2 blue) in a cell.
inline uint32_t cellBase(uint32_t cell, size_t c) {
    const uint32_t shift = static_cast<uint32_t>(2 - c) * kCellBits;
    return ((cell >> shift) & (kCellSide - 1)) << kCellShift;
}

// The offset of channel c of the color at a place of a cell.
inline uint32_t offsetInCell(uint32_t place, size_t c) {
    const uint32_t shift = static_cast<uint32_t>(2 - c) * kCellShift;
    return (place >> shift) & kOffsetMask;
}

// The color at a place of a cell: the inverse of coarseCellOf and colorInCell.
inline Pixel colorAt(uint32_t cell, uint32_t place) {
    Pixel color;
    color.red = static_cast<uint8_t>(cellBase(cell, 0) | offsetInCell(place, 0));
    color.green = static_cast<uint8_t>(cellBase(cell, 1) | offsetInCell(place, 1));
    color.blue = static_cast<uint8_t>(cellBase(cell, 2) | offsetInCell(place, 2));
    return color;
}

}  // namespace colorquant
