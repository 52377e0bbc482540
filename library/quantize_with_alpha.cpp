#include "library/quantize_with_alpha.h"

namespace colorquant {

// PLACEHOLDER until pictures with alpha are quantized: they are refused rather than drawn
// wrongly. This file is replaced whole by the quantizer of pictures with alpha.
Error quantizeWithAlpha(const ImageRows&, const Options&, Result&) { return Error::badPicture; }

}  // namespace colorquant
