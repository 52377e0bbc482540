// Turns the bytes of a BMP file into colors, whatever its format, with a loader's per-pixel
// rule applied on the way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "image/bmp/bmp_headers.h"
#include "image/decoded_picture.h"
#include "image/pixel.h"
#include "image/pixel_rules.h"

// Decodes a whole file held in memory, in any format of the table in bmp_formats.cpp, and
// applies rule to every color: 24 and 32-bit rows in the pass that converts them, the others
// to each row once it is decoded, while it is in cache. On failure out is left unchanged.
BmpStatus decodeBmp(ByteSpan file, DecodedPicture& out, PixelRule rule = PixelRule::copy);
