// The PNG writer reaching into the quantizer.
#include "image/pixel_limit.h"
#include "image/quantize/palette_view.h"
