#include "image/formats/upright_rows.h"

#include <cstddef>
#include <utility>

Orientation orientationFromTag(unsigned value) {
    return value >= 1 && value <= 8 ? static_cast<Orientation>(value) : Orientation::topLeft;
}

UprightRows::UprightRows(int32_t storedWidth, int32_t storedHeight, Orientation orientation)
    : width_(storedWidth), height_(storedHeight), orientation_(orientation),
      pixels_(static_cast<size_t>(storedWidth) * static_cast<size_t>(storedHeight)) {}

Pixel* UprightRows::storedRow(int32_t y) {
    const int32_t row = orientation_ == Orientation::topLeft ? height_ - 1 - y : y;
    return pixels_.data() + static_cast<ptrdiff_t>(row) * width_;
}

void UprightRows::finish(DecodedPicture& picture) {
    if (orientation_ == Orientation::topLeft) {
        picture.width = width_;
        picture.height = height_;
        picture.pixels = std::move(pixels_);
        return;
    }
    // The stored pixel of upright column x, row y (top first) is origin + x * stepX + y * stepY.
    const ptrdiff_t w = width_;
    const ptrdiff_t h = height_;
    const ptrdiff_t last = (h - 1) * w;
    ptrdiff_t origin = 0, stepX = 1, stepY = w;
    switch (orientation_) {
        case Orientation::topLeft: break;
        case Orientation::topRight: origin = w - 1, stepX = -1, stepY = w; break;
        case Orientation::bottomRight: origin = last + w - 1, stepX = -1, stepY = -w; break;
        case Orientation::bottomLeft: origin = last, stepX = 1, stepY = -w; break;
        case Orientation::leftTop: origin = 0, stepX = w, stepY = 1; break;
        case Orientation::rightTop: origin = last, stepX = -w, stepY = 1; break;
        case Orientation::rightBottom: origin = last + w - 1, stepX = -w, stepY = -1; break;
        case Orientation::leftBottom: origin = w - 1, stepX = w, stepY = -1; break;
    }
    const bool swapsSides = orientation_ >= Orientation::leftTop;
    const int32_t uprightWidth = swapsSides ? height_ : width_;
    const int32_t uprightHeight = swapsSides ? width_ : height_;
    std::vector<Pixel> upright(pixels_.size());
    for (int32_t y = 0; y < uprightHeight; ++y) {
        Pixel* out = upright.data() + static_cast<ptrdiff_t>(uprightHeight - 1 - y) * uprightWidth;
        const Pixel* in = pixels_.data() + origin + y * stepY;
        for (int32_t x = 0; x < uprightWidth; ++x) out[x] = in[x * stepX];
    }
    picture.width = uprightWidth;
    picture.height = uprightHeight;
    picture.pixels = std::move(upright);
}
