// How much of a file its format's decoder can need, found from the format's own structure (PNG
// chunks, JPEG markers, GIF blocks, RIFF chunks) before the file is
// read into memory: a file is read as far as its header says its picture can reach, never
// further, so that a file of gigabytes (sparse, or with anything appended) whose header is
// small or broken costs what its header does.
//
// The walk stops where the structure ends or breaks (the decoder needs nothing past that and
// gives the reason), and where the compressed data runs past the most its picture's size allows
// (a few times the bytes of its rows). More than kMaxMetadataBytes of chunks or segments that
// hold no pixels before the picture's data is refused: no real file has so much, and each byte
// of it would be read.
#pragma once

#include <cstdint>

#include "image/failure.h"
#include "image/formats/picture_formats.h"

namespace colorquant {

inline constexpr uint64_t kMaxMetadataBytes = uint64_t{64} << 20;

// The first bytes of a file of fileSize bytes, in format, that its decoder can need (at most
// fileSize). A failure where a read failed or the file is refused.
Failure neededFileBytes(PictureFormat format, uint64_t fileSize, const FileBytesReader& read, uint64_t& needed);

}  // namespace colorquant
