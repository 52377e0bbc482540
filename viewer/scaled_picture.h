// One picture at every scale the view can ask for. Below 1 they are area-averaged copies made
// ahead of time (the fitted copy once per load and box size, each halving once per load), so
// that a wheel step or a drag only copies what the box shows; at 1 and above the picture
// itself, its pixels repeated as squares.
#pragma once

#include <array>
#include <vector>

#include "image/image.h"
#include "viewer/picture_view.h"

namespace colorquant {

class ScaledPicture {
public:
    // Takes a new picture (kept by reference: it must outlive its use here) and forgets every
    // copy of the old one.
    void reset(const Image& picture);
    // Makes the copies that a box of this size can show: the fitted one and the halvings
    // between it and 1. Does nothing for a size it was last prepared for.
    void prepare(Extent box);

    // What the box shows under the view: at most box-sized, to be drawn at the box's lower-left
    // corner. out's memory is reused from call to call.
    void copyShownPart(const PictureView& view, Extent box, Image& out) const;

private:
    // The picture at the view's scale when it is at most 1; the picture itself above 1.
    const Image& sourceFor(const PictureView& view) const;

    const Image* picture_ = nullptr;
    Extent preparedBox_{};
    Image fitted_;
    // halvings_[k] is the picture at scale 2^-(k + 1), as far down as a box has needed.
    std::vector<Image> halvings_;
};

// prepare for the four pictures of the window, side by side.
void prepareTogether(std::array<ScaledPicture, 4>& pictures, Extent box);

// The part of source that a box of the given size shows when the box's lower-left pixel stands
// at source pixel (left, bottom) of the source magnified 2^magnification times, each source
// pixel a square of screen pixels.
void copyMagnifiedPart(const Image& source, int32_t magnification, int64_t left, int64_t bottom, Extent box,
                       Image& out);

}  // namespace colorquant
