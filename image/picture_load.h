// The steps every loader shares: read the file, decode it, and hand the result to the image.
#pragma once

#include <utility>

#include "image/bmp_decode.h"
#include "image/image.h"

// Reads and decodes the named file. Returns false on any failure (missing, unreadable, cut
// off, unsupported, too large, out of memory).
bool readBmpFile(const char* fileName, DecodedBmp& picture);

// Replaces the image's width, height and pixels together.
void commitPicture(Image& image, DecodedBmp&& picture);

// Loads with a per-pixel rule applied to every decoded color; 0 or -1 as the loaders return.
template <typename Rule>
int loadWithRule(Image& image, const char* fileName, Rule rule) {
    DecodedBmp picture;
    if (!readBmpFile(fileName, picture)) return -1;
    for (Pixel& pixel : picture.pixels) pixel = rule(pixel);
    commitPicture(image, std::move(picture));
    return 0;
}
