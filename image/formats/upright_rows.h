// Where a decoder puts the rows of a picture as the file stores them, so that the picture
// comes out upright and bottom row first, whatever the orientation its file records.
#pragma once

#include <cstdint>
#include <vector>

#include "image/decoded_picture.h"
#include "image/pixel.h"

namespace colorquant {

// The orientations of EXIF and TIFF: where the stored first row and first column stand.
// 1 is as stored; 2-4 mirror or turn half round; 5-8 swap rows and columns.
enum class Orientation : uint8_t {
    topLeft = 1, topRight, bottomRight, bottomLeft, leftTop, rightTop, rightBottom, leftBottom,
};

// An orientation value from a file; anything outside 1-8 is taken as upright, as viewers do.
Orientation orientationFromTag(unsigned value);

class UprightRows {
public:
    // Takes memory for a storedWidth x storedHeight picture (both at least 1, product within
    // the pixel limit). Throws std::bad_alloc when memory runs out.
    // With withAlpha, an alpha plane beside the pixels, turned with them.
    UprightRows(int32_t storedWidth, int32_t storedHeight, Orientation orientation, bool withAlpha = false);

    // storedWidth pixels to fill with stored row y (0 is the file's first row).
    Pixel* storedRow(int32_t y);
    // Its storedWidth alpha values; null without an alpha plane.
    uint8_t* storedAlphaRow(int32_t y);

    // Gives back the memory of the picture's whole huge pages while no row is written yet (the
    // vectors' clearing touched them all): the picture then takes memory as its rows are
    // written, and a decoder's own large buffer, freed behind it, need not sit beside a whole
    // picture. The rows still read as cleared.
    void releaseBlankPages();

    // Hands the finished picture over, turned upright.
    void finish(DecodedPicture& picture);

private:
    int32_t width_;
    int32_t height_;
    Orientation orientation_;
    // Upright rows bottom first when the picture needs no turn (written in place, no copy),
    // otherwise the stored rows top first.
    std::vector<Pixel> pixels_;
    std::vector<uint8_t> alpha_;  // in the order of pixels_, or empty
};

}  // namespace colorquant
