// What the four boxes show: one scale and one offset shared by all four pictures, so that the
// same spot of the picture stands at the same place in every box. Events change the view;
// drawing only reads it.
#pragma once

#include <cstdint>

#include "viewer/picture_scaling.h"

namespace colorquant {

struct Extent {
    int64_t width = 0;
    int64_t height = 0;
    friend bool operator==(const Extent&, const Extent&) = default;
};

// The closest view: 16 screen pixels per picture pixel.
inline constexpr int32_t kMaxZoomExponent = 4;

struct PictureView {
    // At the fitted scale: the largest scale of at most 1 at which the picture fits its box.
    bool fitted = true;
    // Otherwise the scale is 2^exponent, above the fitted scale and at most 2^kMaxZoomExponent.
    int32_t exponent = 0;
    // The pixel of the picture at the view's scale that stands at the box's lower-left corner.
    int64_t left = 0;
    int64_t bottom = 0;

    friend bool operator==(const PictureView&, const PictureView&) = default;
};

// The largest scale, at most 1, at which the picture fits in the box.
Scale fittedScale(Extent picture, Extent box);

Scale viewScale(const PictureView& view, Extent picture, Extent box);

// The size of the whole picture at the view's scale.
Extent shownExtent(const PictureView& view, Extent picture, Extent box);

// Keeps the view inside the picture: where the picture at its scale is larger than the box, the
// box shows only picture; where it is smaller, the picture stands on the box's lower-left corner.
// A view whose scale is no longer above the fitted one (after the box shrank) becomes fitted.
void clampView(PictureView& view, Extent picture, Extent box);

// The box took a new size (the window was resized): a zoomed view keeps the spot of the picture
// at the box's middle there, a fitted view stays fitted.
void resizeView(PictureView& view, Extent picture, Extent oldBox, Extent newBox);

// One wheel step toward or away from the picture, about the box pixel (x, y) from the box's
// lower-left corner: the spot of the picture under it stays under it as far as the edges allow.
// In from the fitted scale goes to the next power of two; out from the first power of two above
// the fitted scale goes back to the fitted view; out from the fitted view does nothing.
void zoomIn(PictureView& view, Extent picture, Extent box, int64_t x, int64_t y);
void zoomOut(PictureView& view, Extent picture, Extent box, int64_t x, int64_t y);

// Moves the picture with the pointer by dx screen pixels to the right and dy up, until it
// reaches its edge.
void panView(PictureView& view, Extent picture, Extent box, int64_t dx, int64_t dy);

}  // namespace colorquant
