// The orientation a camera recorded in a JPEG's EXIF block (APP1), read with libexif.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/formats/upright_rows.h"

namespace colorquant {

// An APP1 payload that starts with "Exif\0\0" (others carry XMP and the like).
bool isExifBlock(const uint8_t* app1, size_t size);

// The orientation tag of the first image directory of an EXIF block; topLeft where there is
// none or it cannot be read.
Orientation exifOrientation(const uint8_t* app1, size_t size);

}  // namespace colorquant
