// What a load may leave in an Image: after a failure, exactly the picture it held before; after
// a success, a whole picture. Loading into a small marker picture tells the two apart.
#pragma once

#include <cstddef>

#include "image/image.h"

namespace colorquant {

inline const Pixel kMarkerColor(1, 2, 3);

// 1 x 1 in kMarkerColor.
inline Image markerPicture() {
    Image image;
    image.width = 1;
    image.height = 1;
    image.pixels.assign(1, kMarkerColor);
    return image;
}

inline bool isMarkerPicture(const Image& image) {
    return image.width == 1 && image.height == 1 && image.pixels.size() == 1 && image.pixels[0] == kMarkerColor;
}

// A positive size and exactly one pixel for each place in it.
inline bool isWholePicture(const Image& image) {
    return image.width > 0 && image.height > 0 &&
           image.pixels.size() == static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
}

}  // namespace colorquant
