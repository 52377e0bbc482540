// The colorquant library: choose a palette of at most 256 colors for a picture, map or diffuse
// its pixels onto it, and write the result as an indexed PNG.
#pragma once

#include "colorquant/error.h"
#include "colorquant/picture_file.h"
#include "colorquant/quantize.h"

namespace colorquant {

// "MAJOR.MINOR.PATCH" of the library linked.
const char* versionText();

}  // namespace colorquant
