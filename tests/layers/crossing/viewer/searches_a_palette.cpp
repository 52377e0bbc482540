// A view reaching past the stages the viewer may use, and past image/'s own headers.
#include "colorquant/quantize.h"
#include "image/bmp/bmp_decode.h"
#include "image/image.h"
#include "image/quantize/error_diffusion.h"
#include "image/quantize/palette_split.h"
