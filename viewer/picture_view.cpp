/*
 * Computes and changes the one view the boxes share: a fitted or power-of-two scale, and the
 * offset of the box's corner in pixels at that scale. Zooming picks a new exponent, rescales the
 * offset about the pointer and clamps; panning and resizing shift the offset and clamp. Scales are
 * compared as fractions, so no rounding decides between fitted and zoomed.
 */
#include "viewer/picture_view.h"

#include <algorithm>
#include <cmath>

namespace colorquant {

namespace {

Scale powerOfTwo(int32_t exponent) {
    if (exponent >= 0) return Scale{uint64_t{1} << exponent, 1};
    return Scale{1, uint64_t{1} << -exponent};
}

// a < b for two scales, compared exactly: both terms are below 2^32, so the products fit.
bool smaller(Scale a, Scale b) { return a.numerator * b.denominator < b.numerator * a.denominator; }

void setScale(PictureView& view, Extent picture, Extent box, int32_t exponent, int64_t x, int64_t y) {
    // Taken before the view changes, since the ratio below needs the old scale as well as the new.
    const double before = viewScale(view, picture, box).value();
    if (exponent <= kMaxZoomExponent && smaller(fittedScale(picture, box), powerOfTwo(exponent))) {
        view.fitted = false;
        view.exponent = exponent;
    } else {
        view.fitted = true;
        view.exponent = 0;
    }
    const double ratio = viewScale(view, picture, box).value() / before;
    // The picture point under the box pixel's center keeps its place under that pixel.
    const auto anchored = [ratio](int64_t offset, int64_t at) {
        // At ratio 2 with offset 10 and the pointer at 5, (10 + 5 + 0.5) * 2 - 5 = 26: the point
        // 15.5 moves to 31 = 26 + 5, again under the pointer.
        return static_cast<int64_t>(std::floor((static_cast<double>(offset + at) + 0.5) * ratio - static_cast<double>(at)));
    };
    view.left = anchored(view.left, x);
    view.bottom = anchored(view.bottom, y);
    clampView(view, picture, box);
}

// The smallest power of two above the fitted scale.
int32_t firstExponentAbove(Scale fit) {
    int32_t exponent = 0;
    // For a fit of 3/10 the loop below steps from 1 to 1/2 and stops, as 1/4 is less than 3/10.
    if (!smaller(fit, powerOfTwo(0))) return 1;
    while (smaller(fit, powerOfTwo(exponent - 1))) --exponent;
    return exponent;
}

int64_t clampOffset(int64_t offset, int64_t shown, int64_t box) {
    // This return also keeps the upper bound of the clamp from being negative.
    if (shown <= box) return 0;
    return std::clamp<int64_t>(offset, 0, shown - box);
}

}  // namespace

Scale fittedScale(Extent picture, Extent box) {
    // An empty side would put a 0 into the fraction, whose terms must be at least 1.
    if (picture.width <= 0 || picture.height <= 0 || box.width <= 0 || box.height <= 0) return Scale{};
    if (picture.width <= box.width && picture.height <= box.height) return Scale{};
    // The side that limits: box.width / picture.width against box.height / picture.height.
    if (box.width * picture.height <= box.height * picture.width)
        return Scale{static_cast<uint64_t>(box.width), static_cast<uint64_t>(picture.width)};
    return Scale{static_cast<uint64_t>(box.height), static_cast<uint64_t>(picture.height)};
}

Scale viewScale(const PictureView& view, Extent picture, Extent box) {
    return view.fitted ? fittedScale(picture, box) : powerOfTwo(view.exponent);
}

Extent shownExtent(const PictureView& view, Extent picture, Extent box) {
    const Scale scale = viewScale(view, picture, box);
    return Extent{scaledLength(picture.width, scale), scaledLength(picture.height, scale)};
}

void clampView(PictureView& view, Extent picture, Extent box) {
    if (!view.fitted && !smaller(fittedScale(picture, box), powerOfTwo(view.exponent))) {
        view.fitted = true;
        view.exponent = 0;
    }
    const Extent shown = shownExtent(view, picture, box);
    view.left = clampOffset(view.left, shown.width, box.width);
    view.bottom = clampOffset(view.bottom, shown.height, box.height);
}

void resizeView(PictureView& view, Extent picture, Extent oldBox, Extent newBox) {
    // The scale of a zoomed view does not depend on the box, so neither do its pixels.
    if (!view.fitted) {
        // Going from a box 800 wide to one of 600 adds 100 to left, so the pixel at left + 400 is
        // still in the middle.
        view.left += oldBox.width / 2 - newBox.width / 2;
        view.bottom += oldBox.height / 2 - newBox.height / 2;
    }
    clampView(view, picture, newBox);
}

void zoomIn(PictureView& view, Extent picture, Extent box, int64_t x, int64_t y) {
    const int32_t exponent = view.fitted ? firstExponentAbove(fittedScale(picture, box)) : view.exponent + 1;
    if (exponent > kMaxZoomExponent) return;
    setScale(view, picture, box, exponent, x, y);
}

void zoomOut(PictureView& view, Extent picture, Extent box, int64_t x, int64_t y) {
    if (view.fitted) return;
    // No test against the fitted scale is needed here: setScale turns an exponent not above it
    // into the fitted view.
    setScale(view, picture, box, view.exponent - 1, x, y);
}

void panView(PictureView& view, Extent picture, Extent box, int64_t dx, int64_t dy) {
    view.left -= dx;
    view.bottom -= dy;
    clampView(view, picture, box);
}

}  // namespace colorquant
