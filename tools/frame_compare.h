// Frames are whole windows held as pictures (row 0 at the bottom): the one a test expects is
// built by pasting pictures onto white, then compared pixel for pixel with the one read back.
#pragma once

#include <string>

#include "image/image.h"

namespace colorquant {

inline const Pixel kWhite(255, 255, 255);

Image filledFrame(int32_t width, int32_t height, Pixel color);

// Copies the picture onto the frame with its lower-left corner at (left, bottom); whatever
// falls outside the frame is cut off, as the window cuts off a picture drawn past its edge.
void paste(Image& frame, const Image& picture, int32_t left, int32_t bottom);

// Empty when the frames are equal; otherwise how many pixels differ, the box around them and
// the first few of them.
std::string describeDifference(const Image& expected, const Image& seen);

}  // namespace colorquant
