// The picture formats read through their own libraries, chosen by a file's first bytes.
// BMP is not among them: the project's own reader in image/bmp/ takes every file that matches
// none of these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "image/decoded_picture.h"
#include "image/failure.h"
#include "image/pixel_limit.h"

namespace colorquant {

// Reads out.size() bytes at offset, all within the file.
using FileBytesReader = std::function<Failure(uint64_t offset, std::span<uint8_t> out)>;

enum class PictureFormat : uint8_t { none, png, jpeg, webp, gif, tiff, heic, avif };

// The format whose signature the file starts with; none where it matches no format of this
// layer (the file then goes to the BMP reader).
PictureFormat sniffPictureFormat(std::span<const uint8_t> firstBytes);

// The format's name as a user reads it: "PNG", "JPEG"...
const char* pictureFormatName(PictureFormat format);

struct DecodeLimits {
    // No picture of more pixels is decoded; checked from the header, before pixel memory is
    // taken. Callers such as the fuzzer may set a lower one.
    uint64_t maxPixels = kMaxPixelCount;
    // Whether a picture that stores alpha hands it back (DecodedPicture::alpha) rather than
    // composited over white: the library keeps transparency, the viewer shows it on white.
    bool keepAlpha = false;
};

// Decodes a whole file held in memory. On success out holds the picture (alpha composited over
// white unless limits.keepAlpha, turned upright by its orientation tag); on failure out is
// unchanged. Never throws: memory running out is a failure like the others.
Failure decodePictureFormat(PictureFormat format, std::span<const uint8_t> file, const DecodeLimits& limits,
                            DecodedPicture& out);
// The same for a file whose bytes the caller drops afterwards: the decoder may move them about
// while it works (a PNG's chunks of data joined where they lie, not copied), which saves the
// memory of a second copy of the compressed picture. The result is the same.
Failure decodePictureFormatInPlace(PictureFormat format, std::span<uint8_t> file, const DecodeLimits& limits,
                                   DecodedPicture& out);

// A TIFF decoded from the file itself rather than from memory: its directory and strips may
// lie anywhere in a file of any size, and libtiff reads only them, where it seeks. Never throws.
Failure decodeTiffFile(uint64_t fileSize, const FileBytesReader& read, const DecodeLimits& limits, DecodedPicture& out);

}  // namespace colorquant
