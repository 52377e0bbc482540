// What each true-color loader does to one decoded color.
#pragma once

#include "image/image.h"

inline Pixel reduceColor(Pixel color) {
    Pixel reduced;
    reduced.red = static_cast<uint8_t>(Image::reduceLevel(color.red));
    reduced.green = static_cast<uint8_t>(Image::reduceLevel(color.green));
    reduced.blue = static_cast<uint8_t>(Image::reduceLevel(color.blue));
    return reduced;
}

// Where green is strictly the strongest channel it takes blue's value, so green areas turn
// toward red; ties keep the color.
inline Pixel reddenColor(Pixel color) {
    if (color.green > color.blue && color.green > color.red) color.green = color.blue;
    return color;
}
