#include "image/png_write/indexed_png.h"

#include <png.h>

#include "image/png_write/png_encoder.h"

namespace colorquant {

namespace {

// Each row's indices moved to their stored entries and packed, the leftmost pixel in the
// highest bits of a byte as PNG wants.
class PackedIndexRows final : public PngRowSource {
public:
    PackedIndexRows(const IndexedRows& picture, const StoredPalette& stored, int bitDepth)
        : picture_(picture), stored_(stored), bitDepth_(static_cast<unsigned>(bitDepth)),
          row_((size_t{picture.width} * bitDepth_ + 7) / 8) {}

    const uint8_t* row(uint32_t y) override {
        const uint8_t* in = picture_.indices.data() + size_t{y} * picture_.width;
        if (bitDepth_ == 8) {
            for (size_t x = 0; x < picture_.width; ++x) row_[x] = stored_.newIndex[in[x]];
            return row_.data();
        }
        const unsigned perByte = 8 / bitDepth_;
        for (size_t byte = 0, x = 0; byte < row_.size(); ++byte) {
            unsigned packed = 0;
            for (unsigned slot = 0; slot < perByte; ++slot, ++x) {
                const unsigned index = x < picture_.width ? stored_.newIndex[in[x]] : 0u;
                packed = packed << bitDepth_ | index;
            }
            row_[byte] = static_cast<uint8_t>(packed);
        }
        return row_.data();
    }

private:
    const IndexedRows& picture_;
    const StoredPalette& stored_;
    unsigned bitDepth_;
    std::vector<uint8_t> row_;
};

}  // namespace

bool indexedPngBytes(const IndexedRows& picture, const PngSettings& settings, std::vector<uint8_t>& out,
                     std::string& message) {
    const StoredPalette stored = orderPalette(picture.palette, picture.indices, settings.order);
    const int bitDepth = indexBitDepth(stored.entries.size());
    PackedIndexRows rows(picture, stored, bitDepth);
    const PngFileLayout layout{picture.width, picture.height, bitDepth, PNG_COLOR_TYPE_PALETTE, stored.entries,
                           stored.translucentCount};
    return encodePng(layout, settings, rows, out, message);
}

}  // namespace colorquant
