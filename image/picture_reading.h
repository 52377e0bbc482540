// Reading a picture file from its name to decoded pixels, the one path of the viewer's loaders
// and of the library: opened safely (PictureFile), its first bytes choosing the format, sizes
// held to the loaders' limits, and read again or refused when the file changes meanwhile.
#pragma once

#include "image/decoded_picture.h"
#include "image/failure.h"
#include "image/pixel_rules.h"

namespace colorquant {

struct PictureReading {
    PixelRule rule = PixelRule::copy;  // applied to every decoded color
    // Alpha handed back beside the colors (DecodedPicture::alpha) instead of composited over
    // white, where the file stores it (a BMP's only where its bit-field masks give it).
    bool keepAlpha = false;
    // Only a file that stores palette indices is wanted: one whose format or header says it
    // cannot is refused (noPalette) without being decoded.
    bool wantPalette = false;
};

// Reads and decodes the named file. On any failure (missing, unreadable, cut off, unsupported,
// too large, changed, out of memory) picture is unchanged. Never throws.
Failure readDecodedPicture(const char* fileName, DecodedPicture& picture, const PictureReading& request);

}  // namespace colorquant
