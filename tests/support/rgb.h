// Colors as a reader of the tests thinks of them, red first, and a picture's colors as a list
// that GoogleTest compares and prints.
#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include "image/image.h"
#include "support/bmp_bytes.h"

namespace colorquant {

// A Pixel named red first, unlike its constructor, which takes the file's order; any integer
// type, each value taken modulo 256.
template <typename Red, typename Green, typename Blue>
Pixel rgb(Red red, Green green, Blue blue) {
    return Pixel(static_cast<uint8_t>(blue), static_cast<uint8_t>(green), static_cast<uint8_t>(red));
}

inline void PrintTo(const Pixel& p, std::ostream* os) {
    *os << "rgb(" << int{p.red} << "," << int{p.green} << "," << int{p.blue} << ")";
}

// The distance the quantizer places colors by, written out here so that a change to it shows:
// squared differences, red's counted 5 times, green's 10 and blue's 4.
inline int perceivedDistance(int red, int green, int blue, Pixel b) {
    const int dr = red - b.red;
    const int dg = green - b.green;
    const int db = blue - b.blue;
    return 5 * dr * dr + 10 * dg * dg + 4 * db * db;
}
inline int perceivedDistance(Pixel a, Pixel b) { return perceivedDistance(a.red, a.green, a.blue, b); }

struct Rgb {
    int red, green, blue;
    bool operator==(const Rgb&) const = default;
};

inline void PrintTo(const Rgb& c, std::ostream* os) { *os << "rgb(" << c.red << "," << c.green << "," << c.blue << ")"; }

inline std::vector<Rgb> colorsOf(const Image& image) {
    std::vector<Rgb> colors;
    for (const Pixel& p : image.pixels) colors.push_back({p.red, p.green, p.blue});
    return colors;
}

// The palette entry of a color, in the file's order.
inline BgrEntry bgr(const Rgb& c) {
    return {static_cast<uint8_t>(c.blue), static_cast<uint8_t>(c.green), static_cast<uint8_t>(c.red)};
}

}  // namespace colorquant
