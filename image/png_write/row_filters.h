// PNG's row filters (none, sub, up, average, Paeth), and the choice among them row by row
// that libpng makes by default: the filter whose bytes, read as signed numbers, have the least
// sum of magnitudes, a cheap stand-in for what deflate will make of them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace colorquant {

// Writes 1 + bytes: the filter's type, then the row filtered. previous is the row above as
// stored (unfiltered), or null for the top row. pixelBytes is PNG's "bpp": the bytes of a
// whole pixel, at least 1.
void filterRowAs(uint8_t filter, const uint8_t* row, const uint8_t* previous, size_t bytes, size_t pixelBytes,
                 uint8_t* out);

// The same with the filter chosen as above; scratch is no longer used.
void filterRowAdaptively(const uint8_t* row, const uint8_t* previous, size_t bytes, size_t pixelBytes, uint8_t* out,
                         uint8_t* scratch);

}  // namespace colorquant
