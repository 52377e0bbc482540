// Quantizing a picture whose alpha is not 255 throughout: palette entries carry alpha.
#pragma once

#include "colorquant/quantize.h"
#include "image/quantize/quantizing.h"

namespace colorquant {

// quantize's work for an RGBA picture, checked, that is not fully opaque.
Error quantizeWithAlpha(const ImageRows& picture, const Quantizing& asked, Result& out);

}  // namespace colorquant
