/*
 * Turns a rule-made picture into a stored Image by having the rule write one full row at a time
 * straight into the output pixels.
 */
#include "viewer/ruled_picture.h"

namespace colorquant {

Image materialized(const RuledPicture& picture) {
    Image image;
    image.width = picture.width;
    image.height = picture.height;
    image.pixels.resize(static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height));
    for (int64_t y = 0; y < picture.height; ++y)
        picture.row(y, 0, picture.width, image.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(picture.width));
    return image;
}

}  // namespace colorquant
