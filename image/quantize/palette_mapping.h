// The last stage of the adaptive palette: every pixel replaced by its nearest palette color,
// nearest by squared distance over the three channels at full 8-bit precision, the earlier
// palette entry where two are equally near.
//
// No pixel searches the whole palette. For each coarse histogram cell the palette entries that
// can be nearest to some color of the cell are listed once: an entry belongs on the list unless
// even the closest point of the cell is farther from it than the farthest point of the cell is
// from some other entry. The list always holds the true nearest entry, so the result is exactly
// that of a search of the whole palette. A cell holding many pixels goes further: the nearest
// entry of each of its 64 colors is worked out once and looked up.
#pragma once

#include <cstdint>
#include <vector>

#include "image/pixel.h"
#include "image/quantize/palette_view.h"

namespace colorquant {

// occupiedCoarse lists the coarse cells of the pixels and occupiedCount the number of pixels in
// each (ColorHistogram::occupiedCoarse and occupiedCount). A pixel of a cell not listed is
// still mapped exactly, by a search of the whole palette. The palette holds at most 256
// colors (std::invalid_argument otherwise); an empty one leaves the pixels as they are.
// The sink receives the palette index of every pixel, nothing for an empty palette; it may
// write over each run's pixels. Throws std::bad_alloc when memory runs out.
void mapToPalette(PixelSpan pixels, const std::vector<Pixel>& palette,
                  const std::vector<uint32_t>& occupiedCoarse, const std::vector<uint32_t>& occupiedCount, IndexSink& sink);

// The same into indices (resized to match; empty for an empty palette).
void mapToPalette(PixelSpan pixels, const std::vector<Pixel>& palette,
                  const std::vector<uint32_t>& occupiedCoarse, const std::vector<uint32_t>& occupiedCount,
                  std::vector<uint8_t>& indices);

// The same, the pixels replaced by the view of the indices and the palette.
void mapToPalette(std::vector<Pixel>& pixels, const std::vector<Pixel>& palette,
                  const std::vector<uint32_t>& occupiedCoarse, const std::vector<uint32_t>& occupiedCount);

}  // namespace colorquant
