// A public header may not show the inside.
#pragma once
#include "colorquant/error.h"
#include "image/pixel.h"
