// A stage on the public face's types: the face could then not change without the quantizer.
#include "colorquant/quantize.h"
#include "image/quantize/palette_view.h"
