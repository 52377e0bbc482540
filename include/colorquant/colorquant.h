// The colorquant library: choose a palette of at most 256 colors for a picture, map or diffuse
// its pixels onto it, and write the result as an indexed PNG. A program that only quantizes
// memory may include colorquant/quantize.h alone and link colorquant::quantize; this header
// declares the files' functions too, which colorquant::files holds.
#pragma once

#include "colorquant/error.h"
#include "colorquant/picture_file.h"
#include "colorquant/quantize.h"
#include "colorquant/version.h"
