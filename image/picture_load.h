// The steps every loader shares: read the file, decode it, and hand the result to the image.
#pragma once

#include <utility>

#include "image/bmp_decode.h"
#include "image/image.h"

// Reads and decodes the named file, handing each decoded row to filter. Returns false on any
// failure (missing, unreadable, cut off, unsupported, too large, out of memory).
bool readBmpFile(const char* fileName, DecodedBmp& picture, RowFilter filter = {});

// Replaces the image's width, height and pixels together.
void commitPicture(Image& image, DecodedBmp&& picture);

// Loads with a per-pixel rule applied to every decoded color; 0 or -1 as the loaders return.
// The rule runs on each row as soon as it is decoded; pass a lambda, not a function pointer,
// so that it is inlined into the row loop.
template <typename Rule>
int loadWithRule(Image& image, const char* fileName, Rule rule) {
    const auto applyRule = [](void* context, Pixel* row, size_t count) {
        const Rule& ruleOfRow = *static_cast<const Rule*>(context);
        for (size_t i = 0; i < count; ++i) row[i] = ruleOfRow(row[i]);
    };
    DecodedBmp picture;
    if (!readBmpFile(fileName, picture, RowFilter{applyRule, &rule})) return -1;
    commitPicture(image, std::move(picture));
    return 0;
}
