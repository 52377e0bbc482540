// Xt's headers define Pixel, String, Boolean and more at global scope, and Xlib's macros such as
// None, Status and Bool: with every name of this program in namespace colorquant, its headers
// and the library's compile after them. Built with the tests, so that a name that meets one of
// theirs stops the build.
#include <X11/Intrinsic.h>

#include "colorquant/colorquant.h"
#include "image/image.h"

int main() {
    const Pixel fromXt = 0;
    colorquant::Image image;
    image.pixels.push_back(colorquant::Pixel(1, 2, 3));
    colorquant::Options options;
    return static_cast<int>(fromXt) + (options.setColors(16) == colorquant::Error::none ? 0 : 1);
}
