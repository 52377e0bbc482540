// The size checks every format makes from its header, before any pixel memory is taken.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/formats/picture_formats.h"

namespace colorquant {

// Pixels that any file may claim whatever its length: headers alone cost a few hundred bytes,
// and a picture this small costs nothing to decode.
inline constexpr uint64_t kFreePixels = uint64_t{1} << 16;

// True if a width x height picture may be decoded from a file of fileBytes bytes: within the
// pixel limit, and no more than pixelsPerByte pixels for each byte of the file (a compressed
// picture cannot hold more, so a tiny file claiming a huge picture is refused before it costs
// time and memory). Otherwise a failure for the named format.
Failure checkPictureSize(uint64_t width, uint64_t height, size_t fileBytes, uint64_t pixelsPerByte,
                         const DecodeLimits& limits, const char* format);

}  // namespace colorquant
