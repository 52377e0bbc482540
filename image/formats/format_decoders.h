// One decoder per format, each around its own library; picture_formats.cpp chooses among them.
// Each decodes a whole file held in memory into out (untouched on failure) or returns why not.
// They may throw std::bad_alloc, never anything else; decodePictureFormat turns it into the
// format's failure.
#pragma once

#include <cstdint>
#include <span>

#include "image/decoded_picture.h"
#include "image/failure.h"
#include "image/formats/picture_formats.h"

namespace colorquant {

using FileSpan = std::span<const uint8_t>;

Failure decodePng(FileSpan file, const DecodeLimits& limits, DecodedPicture& out);
// The same through libpng alone, for every file: what decodePng's own inflate is held to.
// decodePng takes decodePlainPng's picture where that decodes one: a file laid out plainly
// (png_plain_chunks.h), inflated by libdeflate in one call. decodePlainPng returns false, with
// out untouched, for every other file, which libpng then reads or refuses.
Failure decodePngThroughLibpng(FileSpan file, const DecodeLimits& limits, DecodedPicture& out);
bool decodePlainPng(FileSpan file, const DecodeLimits& limits, DecodedPicture& out);
// The same, free to move the file's bytes about while it decodes (their owner drops them
// afterwards; a file that fails is put back as it was): the IDAT chunks are joined where they
// lie instead of in a copy as large as the compressed picture.
Failure decodePngInPlace(std::span<uint8_t> file, const DecodeLimits& limits, DecodedPicture& out);
bool decodePlainPngInPlace(std::span<uint8_t> file, const DecodeLimits& limits, DecodedPicture& out);
Failure decodeJpeg(FileSpan file, const DecodeLimits& limits, DecodedPicture& out);
Failure decodeWebp(FileSpan file, const DecodeLimits& limits, DecodedPicture& out);
Failure decodeGif(FileSpan file, const DecodeLimits& limits, DecodedPicture& out);
Failure decodeTiff(FileSpan file, const DecodeLimits& limits, DecodedPicture& out);
Failure decodeHeic(FileSpan file, const DecodeLimits& limits, DecodedPicture& out);
Failure decodeAvif(FileSpan file, const DecodeLimits& limits, DecodedPicture& out);

}  // namespace colorquant
