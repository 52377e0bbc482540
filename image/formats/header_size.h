// The size a file's header claims, read from its first bytes alone: what a caller needs to plan
// memory before any pixel is decoded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "image/formats/picture_formats.h"

namespace colorquant {

// How many first bytes of a file are enough for every format here, but for a JPEG whose
// metadata segments before its frame header are larger.
inline constexpr size_t kHeaderSizeBytes = size_t{1} << 18;

// The width and height the header of a file of this format claims, from its first bytes (head).
// False where they are not found there (cut short, damaged, a JPEG frame header beyond head).
bool claimedHeaderSize(PictureFormat format, std::span<const uint8_t> head, uint64_t& width, uint64_t& height);

}  // namespace colorquant
