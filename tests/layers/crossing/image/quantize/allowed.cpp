// What the quantizer may use: its own headers, the shared ones, the public error type, and a
// file of its own folder by its bare name.
#include "colorquant/error.h"
#include "image/huge_pages.h"
#include "image/pixel.h"
#include "image/quantize/palette_view.h"
#include "allowed_neighbour.h"
