// One picture at every scale the view can ask for. Below 1 they are area-averaged copies made
// ahead of time (the fitted copy once per load and box size, each halving once per load), so
// that a wheel step or a drag only copies what the box shows; at 1 and above the picture
// itself, its pixels repeated as squares.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "image/image.h"
#include "viewer/indexed_picture.h"
#include "viewer/ruled_picture.h"
#include "viewer/picture_view.h"

namespace colorquant {

class ScaledPicture {
public:
    // Takes a new picture (kept by reference: it must outlive its use here), held as RGB, as
    // palette indices or as a rule over others, and forgets every copy of the old one.
    void reset(const Image& picture);
    void reset(const IndexedPicture& picture);
    void reset(const RuledPicture& picture);
    // Makes the copies that a box of this size can show: the fitted one and every halving, so
    // that a box of another size later needs only its fitted copy. Does nothing for a size it
    // was last prepared for. A copy of a ScaledPicture shares the halvings, so that a copy can
    // be prepared for a new box on another thread while this one is still shown.
    void prepare(Extent box);
    Extent preparedBox() const { return preparedBox_; }
    // Makes the stand-in for a box of this size ahead (each pixel the nearest of the picture's),
    // so that showing a huge picture before its fitted copy is made costs a frame no more than a
    // copy of the box.
    void prepareStandIn(Extent box);

    // What the box shows under the view: at most box-sized, to be drawn at the box's lower-left
    // corner. out's memory is reused from call to call. A fitted view of a box this was not
    // prepared for is a stand-in of the right size, each pixel taken from the nearest of the
    // finest copy at hand, until a copy prepared for the box takes over.
    void copyShownPart(const PictureView& view, Extent box, Image& out) const;

private:
    // The copy at the view's scale when it is below 1; null where the picture itself is shown,
    // or where it is the first halving, which is not kept.
    const Image* copyFor(const PictureView& view) const;
    // Pixels x to x + count - 1 of row y of the first halving, made from the picture: the same
    // means as the halving's.
    void halvedRow(int64_t y, int64_t x, int64_t count, Pixel* out) const;
    // The part of the first halving a box shows at 1 (as copyMagnifiedPart).
    void copyHalvedPart(int64_t left, int64_t bottom, Extent box, Image& out) const;
    // What a box shows of a ruled picture at 1 and above (as copyMagnifiedPart).
    void copyMagnifiedRuled(int32_t magnification, int64_t left, int64_t bottom, Extent box, Image& out) const;
    // The fitted view of a box the copies were not made for, by nearest pixels; quick takes them
    // from a copy made for another box where there is one.
    void copyStandIn(Extent box, bool quick, Image& out) const;
    Extent size() const;

    bool hasPicture() const { return picture_ != nullptr || indexed_ != nullptr || ruled_ != nullptr; }
    // One of the three.
    const Image* picture_ = nullptr;
    const IndexedPicture* indexed_ = nullptr;
    const RuledPicture* ruled_ = nullptr;
    Extent preparedBox_{};
    Image fitted_;
    Extent standInBox_{};
    Image standIn_;
    // (*halvings_)[k] is the picture at scale 2^-(k + 1), down to a picture of one pixel. The
    // first, a quarter of the pixels in RGB (more than the indices of a 64-color picture), has
    // only its size kept: what a box shows of it is made from the picture when asked.
    std::shared_ptr<const std::vector<Image>> halvings_;
    bool firstHalvingMade_ = false;
};

// prepare for the four pictures of the window, side by side.
void prepareTogether(std::array<ScaledPicture, 4>& pictures, Extent box);

// The part of source that a box of the given size shows when the box's lower-left pixel stands
// at source pixel (left, bottom) of the source magnified 2^magnification times, each source
// pixel a square of screen pixels.
void copyMagnifiedPart(const Image& source, int32_t magnification, int64_t left, int64_t bottom, Extent box,
                       Image& out);

}  // namespace colorquant
