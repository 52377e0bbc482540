// Turns the bytes of a BMP file into colors, whatever its format; the loaders then apply their
// own per-pixel rule to those colors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "image/bmp/bmp_headers.h"
#include "image/decoded_picture.h"
#include "image/pixel.h"

// Work done on each decoded row, bottom row first, while the row is still in cache: a loader's
// per-pixel rule. Empty: none.
struct RowFilter {
    void (*apply)(void* context, Pixel* row, size_t count) = nullptr;
    void* context = nullptr;
};

// Decodes a whole file held in memory, in any format of the table in bmp_formats.cpp. On
// failure out is left unchanged.
BmpStatus decodeBmp(ByteSpan file, DecodedPicture& out, RowFilter filter = {});
