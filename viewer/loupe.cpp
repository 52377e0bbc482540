/*
 * Finds the picture pixel under the pointer and draws the neighborhood of that spot from four
 * pictures, enlarged, into one inset. spotUnder undoes the view's scale and offset; loupeInset
 * then centers each panel on the spot and copies pixels from whichever form the quarter's picture
 * has. Rows count from the bottom throughout.
 */
#include "viewer/loupe.h"

#include <algorithm>

namespace colorquant {

namespace {
// A scaled offset (below 2^36) times a scale's term (below 2^33) needs more than 64 bits.
__extension__ typedef __int128 Wide;
}  // namespace

Spot spotUnder(const PictureView& view, Extent picture, Extent box, int64_t x, int64_t y) {
    // Without a pixel to point at, the clamps below would have an upper bound under their lower
    // one.
    if (picture.width <= 0 || picture.height <= 0) return {};
    const Scale scale = viewScale(view, picture, box);
    // Box pixel (x, y) is pixel (left + x, bottom + y) of the picture at its scale; that pixel's
    // lower-left corner lies over picture pixel floor(that / scale).
    const auto back = [&scale](int64_t scaled) {
        // Multiplies before dividing so that no fraction is lost: at scale 1/4 scaled pixel 10 is
        // picture pixel 40, at 3/1 it is 3.
        return static_cast<int64_t>(static_cast<Wide>(scaled) * static_cast<Wide>(scale.denominator) /
                                    static_cast<Wide>(scale.numerator));
    };
    return Spot{std::clamp<int64_t>(back(view.left + std::max<int64_t>(x, 0)), 0, picture.width - 1),
                std::clamp<int64_t>(back(view.bottom + std::max<int64_t>(y, 0)), 0, picture.height - 1)};
}

// With panels of 100, quarter 2 starts at (2, 2) and quarter 1 at (104, 104): two borders and one
// panel along each way.
PanelCorner loupePanelCorner(size_t quarter, int32_t panelSide) {
    const bool right = quarter == 1 || quarter == 3;
    const bool top = quarter == 0 || quarter == 1;
    return PanelCorner{kLoupeBorderWidth + (right ? panelSide + kLoupeBorderWidth : 0),
                       kLoupeBorderWidth + (top ? panelSide + kLoupeBorderWidth : 0)};
}

Image loupeInset(const std::array<LoupePicture, 4>& pictures, Extent extent, Spot spot, int magnification,
                 int32_t panelSide) {
    Image inset;
    // A negative side becomes 0, which leaves an inset of 6 x 6 border pixels; a magnification of
    // at least 1 keeps the divisions below valid.
    panelSide = std::max(panelSide, 0);
    magnification = std::max(magnification, 1);
    inset.width = inset.height = loupeInsetSide(panelSide);
    // Everything starts as border and the panels are painted over it.
    inset.pixels.assign(static_cast<size_t>(inset.width) * static_cast<size_t>(inset.height), kLoupeBorder);
    // A panel of 100 at 8x has a span of 12 and starts 6 pixels before the spot; its last 4 screen
    // pixels show part of a thirteenth.
    const int32_t span = loupeSpan(panelSide, magnification);
    const Spot origin = loupeOrigin(spot, span);
    for (size_t q = 0; q < pictures.size(); ++q) {
        const LoupePicture& source = pictures[q];
        const PanelCorner corner = loupePanelCorner(q, panelSide);
        // A picture of another size counts as absent and its panel stays grey, since the pixel
        // index below is worked out from extent. RGB goes before indices, and indices before a
        // rule.
        const bool rgb = source.rgb != nullptr && source.rgb->width == extent.width && source.rgb->height == extent.height;
        const bool indexed = !rgb && source.indexed != nullptr && source.indexed->width == extent.width &&
                             source.indexed->height == extent.height;
        const bool ruled = !rgb && !indexed && source.ruled != nullptr && source.ruled->width == extent.width &&
                           source.ruled->height == extent.height;
        for (int32_t py = 0; py < panelSide; ++py) {
            const int64_t y = origin.y + py / magnification;
            Pixel* row = inset.pixels.data() + static_cast<size_t>(corner.y + py) * static_cast<size_t>(inset.width) +
                         static_cast<size_t>(corner.x);
            for (int32_t px = 0; px < panelSide; ++px) {
                const int64_t x = origin.x + px / magnification;
                Pixel shown = kLoupeEmpty;
                // Near the picture's edge the origin can be negative or the panel reach past the
                // far side; those pixels keep the grey.
                if ((rgb || indexed || ruled) && x >= 0 && y >= 0 && x < extent.width && y < extent.height) {
                    const size_t at = static_cast<size_t>(y) * static_cast<size_t>(extent.width) + static_cast<size_t>(x);
                    if (rgb) shown = source.rgb->pixels[at];
                    else if (ruled) source.ruled->row(y, x, 1, &shown);
                    else if (source.indexed->indices[at] < source.indexed->palette.size())
                        shown = source.indexed->palette[source.indexed->indices[at]];
                }
                row[px] = shown;
            }
        }
    }
    return inset;
}

}  // namespace colorquant
