#include "image/formats/upright_rows.h"

#include <cstddef>
#include <utility>

#include "image/huge_pages.h"

namespace colorquant {

namespace {

// How an upright picture walks the stored rows: the stored pixel of upright column x, row y
// (rows top first) is origin + x * stepX + y * stepY in the stored pixels, rows top first.
struct StoredWalk {
    ptrdiff_t origin;
    ptrdiff_t stepX;
    ptrdiff_t stepY;
};

// Example for rightTop with w = 3, h = 2: the walk is {3, -3, 1}, so the upright rows, top first,
// read stored pixels 3 0, then 4 1, then 5 2.
StoredWalk storedWalk(Orientation orientation, ptrdiff_t w, ptrdiff_t h) {
    const ptrdiff_t lastRow = (h - 1) * w;
    switch (orientation) {
        case Orientation::topLeft: return {0, 1, w};
        case Orientation::topRight: return {w - 1, -1, w};
        case Orientation::bottomRight: return {lastRow + w - 1, -1, -w};
        case Orientation::bottomLeft: return {lastRow, 1, -w};
        case Orientation::leftTop: return {0, w, 1};
        case Orientation::rightTop: return {lastRow, -w, 1};
        case Orientation::rightBottom: return {lastRow + w - 1, -w, -1};
        case Orientation::leftBottom: return {w - 1, w, -1};
    }
    return {0, 1, w};
}

// The stored values turned upright, rows bottom first; nothing for no plane.
template <typename Value>
std::vector<Value> turned(const std::vector<Value>& stored, const StoredWalk& walk, int32_t uprightWidth,
                          int32_t uprightHeight) {
    if (stored.empty()) return {};
    std::vector<Value> upright(stored.size());
    for (int32_t y = 0; y < uprightHeight; ++y) {
        // The walk counts rows from the top but the output starts at the bottom, so y = 0 fills
        // the last row of the buffer.
        Value* out = upright.data() + static_cast<ptrdiff_t>(uprightHeight - 1 - y) * uprightWidth;
        const Value* in = stored.data() + walk.origin + y * walk.stepY;
        for (int32_t x = 0; x < uprightWidth; ++x) out[x] = in[x * walk.stepX];
    }
    return upright;
}

}  // namespace

Orientation orientationFromTag(unsigned value) {
    // The range is tested before the cast because the enum holds 8 bits: 257 would otherwise wrap
    // to 1.
    return value >= 1 && value <= 8 ? static_cast<Orientation>(value) : Orientation::topLeft;
}

UprightRows::UprightRows(int32_t storedWidth, int32_t storedHeight, Orientation orientation, bool withAlpha)
    : width_(storedWidth), height_(storedHeight), orientation_(orientation) {
    // Taken first and cleared after, so that the clearing's first touch of each page finds the
    // advice given: a few faults of huge pages, not one for every 4 KB.
    const size_t count = static_cast<size_t>(storedWidth) * static_cast<size_t>(storedHeight);
    pixels_.reserve(count);
    adviseHugePages(pixels_.data(), count * sizeof(Pixel));
    pixels_.resize(count);
    if (withAlpha) {
        alpha_.reserve(count);
        adviseHugePages(alpha_.data(), count);
        alpha_.resize(count);
    }
}

Pixel* UprightRows::storedRow(int32_t y) {
    // With height 2, stored row 0 of a topLeft picture goes to buffer row 1.
    const int32_t row = orientation_ == Orientation::topLeft ? height_ - 1 - y : y;
    return pixels_.data() + static_cast<ptrdiff_t>(row) * width_;
}

uint8_t* UprightRows::storedAlphaRow(int32_t y) {
    if (alpha_.empty()) return nullptr;
    const int32_t row = orientation_ == Orientation::topLeft ? height_ - 1 - y : y;
    return alpha_.data() + static_cast<ptrdiff_t>(row) * width_;
}

void UprightRows::releaseBlankPages() {
    releasePages(pixels_.data(), pixels_.size() * sizeof(Pixel));
    releasePages(alpha_.data(), alpha_.size());
}

void UprightRows::finish(DecodedPicture& picture) {
    if (orientation_ == Orientation::topLeft) {
        picture.width = width_;
        picture.height = height_;
        picture.pixels = std::move(pixels_);
        picture.alpha = std::move(alpha_);
        return;
    }
    const StoredWalk walk = storedWalk(orientation_, width_, height_);
    // Relies on the enum's order: the four orientations that swap sides come last.
    const bool swapsSides = orientation_ >= Orientation::leftTop;
    const int32_t uprightWidth = swapsSides ? height_ : width_;
    const int32_t uprightHeight = swapsSides ? width_ : height_;
    // Both planes are turned before the picture is touched, so a failed allocation leaves it
    // unchanged.
    std::vector<Pixel> upright = turned(pixels_, walk, uprightWidth, uprightHeight);
    std::vector<uint8_t> uprightAlpha = turned(alpha_, walk, uprightWidth, uprightHeight);
    picture.width = uprightWidth;
    picture.height = uprightHeight;
    picture.pixels = std::move(upright);
    picture.alpha = std::move(uprightAlpha);
}

}  // namespace colorquant
