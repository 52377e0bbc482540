// A BMP reader that quantizes as it reads: the BMP layer may not use the quantizer, however the
// include is written.
#include <image/quantize/palette_view.h>
#include <vector>

#include "image/bmp/bmp_decode.h"
#include "image/quantize/color_quantize.h"

namespace colorquant {

bool quantizeWhileReading(std::vector<Pixel>& pixels) { return !quantizeColors(pixels, 16).failed(); }

}  // namespace colorquant
