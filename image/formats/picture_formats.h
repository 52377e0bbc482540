// The picture formats read through their own libraries, chosen by a file's first bytes.
// BMP is not among them: the project's own reader in image/bmp/ takes every file that matches
// none of these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "image/decoded_picture.h"
#include "image/load_failure.h"
#include "image/pixel_limit.h"

namespace colorquant {

// Reads out.size() bytes at offset, all within the file; false with the reason in failure.
using FileBytesReader = std::function<bool(uint64_t offset, std::span<uint8_t> out, LoadFailure& failure)>;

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
// white unless limits.keepAlpha, turned upright by its orientation tag); on failure out is unchanged and failure says
// why. Never throws.
bool decodePictureFormat(PictureFormat format, std::span<const uint8_t> file, const DecodeLimits& limits,
                         DecodedPicture& out, LoadFailure& failure);
// The same for a file whose bytes the caller drops afterwards: the decoder may move them about
// while it works (a PNG's chunks of data joined where they lie, not copied), which saves the
// memory of a second copy of the compressed picture. The result is the same.
bool decodePictureFormatInPlace(PictureFormat format, std::span<uint8_t> file, const DecodeLimits& limits,
                                DecodedPicture& out, LoadFailure& failure);

// A TIFF decoded from the file itself rather than from memory: its directory and strips may
// lie anywhere in a file of any size, and libtiff reads only them, where it seeks. Never throws.
bool decodeTiffFile(uint64_t fileSize, const FileBytesReader& read, const DecodeLimits& limits, DecodedPicture& out,
                    LoadFailure& failure);

}  // namespace colorquant
