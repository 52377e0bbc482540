#include <GL/gl.h>

#include "image/draw_pixels.h"
#include "image/image.h"

namespace colorquant {

void drawPackedPixels(int32_t width, int32_t height, const Pixel* pixels) {
    if (width <= 0 || height <= 0) return;
    // Rows are packed at width * 3 bytes, not padded to four: draw with the default unpack state
    // except for an alignment of 1, and give the caller's state back afterwards.
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_UNPACK_SWAP_BYTES, GL_FALSE);
    glPixelStorei(GL_UNPACK_LSB_FIRST, GL_FALSE);
    glDrawPixels(width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels);
    glPopClientAttrib();
}

void Image::draw(float x, float y) const {
    if (width <= 0 || height <= 0 || pixels.size() != static_cast<size_t>(width) * static_cast<size_t>(height)) return;
    glRasterPos2f(x, y);
    drawPackedPixels(width, height, pixels.data());
}

}  // namespace colorquant
