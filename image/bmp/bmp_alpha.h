// The alpha a BMP file stores, for the library (the viewer's loaders show BMP colors as they
// are stored and never read it): 16 and 32-bit bit-field files whose headers give an alpha
// mask (V4 and V5 headers, or the alpha bit-field compression).
#pragma once

#include <cstdint>
#include <vector>

#include "image/bmp/bmp_decode.h"

namespace colorquant {

// Reads the pixel rows of such a file again through source and fills alpha with one value per
// pixel scaled to 8 bits, bottom row first as DecodedPicture holds them. A file whose alpha is
// 0 everywhere gets none (alpha left empty): writers that give the mask but leave the values
// at 0 mean an opaque picture. The source's failure where it refused; alpha is then unchanged.
Failure decodeBmpAlpha(const BmpPlan& plan, BmpByteSource source, std::vector<uint8_t>& alpha);

}  // namespace colorquant
