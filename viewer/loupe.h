// The loupe: one spot of the four quarters' pictures side by side, each picture pixel a block
// of 4 x 4 or 8 x 8 screen pixels, so that a fitted view, whose screen pixels each average many
// picture pixels, still shows how each picture is drawn there: the grid's steps, a dithering's
// pattern, the diffused error.
#pragma once

#include <array>
#include <cstdint>

#include "image/image.h"
#include "viewer/indexed_picture.h"
#include "viewer/ruled_picture.h"
#include "viewer/picture_view.h"

namespace colorquant {

// One quarter's picture as the loupe reads it, in RGB, as indices or as a rule over another;
// none where the quarter shows nothing, which the loupe leaves grey.
struct LoupePicture {
    const Image* rgb = nullptr;
    const IndexedPicture* indexed = nullptr;
    const RuledPicture* ruled = nullptr;
};

inline constexpr int kLoupeMagnifications[] = {4, 8};
// The grey of a part of the inset with no picture pixel.
inline const Pixel kLoupeEmpty(160, 160, 160);
inline const Pixel kLoupeBorder(0, 0, 0);
inline constexpr int32_t kLoupeBorderWidth = 2;

// Picture pixels from the picture's lower-left corner.
struct Spot {
    int64_t x = 0;
    int64_t y = 0;
    friend bool operator==(const Spot&, const Spot&) = default;
};

// The picture pixel shown at box pixel (x, y) of a box (from its lower-left corner) in the view,
// kept inside the picture.
Spot spotUnder(const PictureView& view, Extent picture, Extent box, int64_t x, int64_t y);

// How many picture pixels a panel of panelSide screen pixels shows across at the magnification.
inline int32_t loupeSpan(int32_t panelSide, int magnification) { return panelSide / magnification; }

// The picture pixel at a panel's lower-left corner: the spot stands at the panel's middle,
// (span / 2, span / 2) from it.
inline Spot loupeOrigin(Spot spot, int32_t span) { return Spot{spot.x - span / 2, spot.y - span / 2}; }

// The inset: the four panels in the quarters' order and places (plain upper left, reduced upper
// right, reddened lower left, adaptive lower right), each panelSide x panelSide, with a black
// border of kLoupeBorderWidth around and between them. Panel pixel (px, py) from its lower-left
// corner is picture pixel loupeOrigin + (px / magnification, py / magnification), where that
// lies inside the picture. The pictures are all of one size, extent's.
Image loupeInset(const std::array<LoupePicture, 4>& pictures, Extent extent, Spot spot, int magnification,
                 int32_t panelSide);

// The inset's side for panels of panelSide.
inline int32_t loupeInsetSide(int32_t panelSide) { return 2 * panelSide + 3 * kLoupeBorderWidth; }

// The lower-left corner of panel q (0 to 3, in kQuarters' order) within the inset.
struct PanelCorner {
    int32_t x = 0;
    int32_t y = 0;
};
PanelCorner loupePanelCorner(size_t quarter, int32_t panelSide);

}  // namespace colorquant
