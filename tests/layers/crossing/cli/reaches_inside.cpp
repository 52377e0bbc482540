// The command line on the library's inside instead of its public face.
#include "colorquant/colorquant.h"
#include "image/png_write/indexed_png.h"
#include "own_header.h"
