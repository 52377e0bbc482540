#include "image/png_write/true_color_png.h"

#include "image/png_write/png_encoder.h"

namespace colorquant {

namespace {

// The caller's rows handed over as they lie: 8-bit RGB and RGBA are PNG's own layout.
class CallerRows final : public PngRowSource {
public:
    explicit CallerRows(const TrueColorRows& picture) : picture_(picture) {}
    const uint8_t* row(uint32_t y, uint8_t*) const override {
        return picture_.topRow + static_cast<ptrdiff_t>(y) * picture_.rowStep;
    }

private:
    const TrueColorRows& picture_;
};

}  // namespace

Failure trueColorPngBytes(const TrueColorRows& picture, std::vector<uint8_t>& out) {
    CallerRows rows(picture);
    const PngFileLayout layout{picture.width, picture.height, 8,
                           picture.channels == 4 ? kPngRgba : kPngRgb, {}, 0};
    return encodePng(layout, trueColorPngSettings(), rows, out);
}

}  // namespace colorquant
