#include "image/png_write/indexed_png.h"

#include <new>
#include <utility>

#include "image/png_write/png_encoder.h"

namespace colorquant {

namespace {

// Each row's indices moved to their stored entries and packed, the leftmost pixel in the
// highest bits of a byte as PNG wants.
class PackedIndexRows final : public PngRowSource {
public:
    PackedIndexRows(const IndexedRows& picture, const StoredPalette& stored, int bitDepth)
        : picture_(picture), stored_(stored), bitDepth_(static_cast<unsigned>(bitDepth)),
          rowBytes_((size_t{picture.width} * bitDepth_ + 7) / 8) {}

    const uint8_t* row(uint32_t y, uint8_t* scratch) const override {
        const uint8_t* in = picture_.indices.data() + size_t{y} * picture_.width;
        if (bitDepth_ == 8) {
            for (size_t x = 0; x < picture_.width; ++x) scratch[x] = stored_.newIndex[in[x]];
            return scratch;
        }
        const unsigned perByte = 8 / bitDepth_;
        for (size_t byte = 0, x = 0; byte < rowBytes_; ++byte) {
            unsigned packed = 0;
            for (unsigned slot = 0; slot < perByte; ++slot, ++x) {
                const unsigned index = x < picture_.width ? stored_.newIndex[in[x]] : 0u;
                packed = packed << bitDepth_ | index;
            }
            scratch[byte] = static_cast<uint8_t>(packed);
        }
        return scratch;
    }

private:
    const IndexedRows& picture_;
    const StoredPalette& stored_;
    unsigned bitDepth_;
    size_t rowBytes_;
};

// Bands of kBandRows rows, one in every layoutChoice.bandStride: enough rows of every part of
// the picture for the two layouts' sizes to compare as they do on the whole.
constexpr uint32_t kBandRows = 16;
// Up to this many rows the layouts are tried on the whole picture.
constexpr uint32_t kWholeRows = 256;

Failure chooseAndEncode(const IndexedRows& picture, std::vector<uint8_t>& out, const LayoutChoice& choice) {
    const uint64_t pixels = uint64_t{picture.width} * picture.height;
    PngSettings unfiltered = unfilteredPngSettings(), filtered = filteredPngSettings();
    const int trialLevel = pixels <= choice.mediumPixels ? choice.mediumTrialLevel : choice.trialLevel;
    unfiltered.deflateLevel = filtered.deflateLevel = trialLevel;
    filtered.runLengths = pixels > choice.runLengthPixels;
    const bool whole = picture.height <= kWholeRows;
    const uint32_t stride = pixels <= choice.mediumPixels ? choice.mediumBandStride : choice.bandStride;
    std::vector<uint8_t> sampled;
    const size_t width = picture.width;
    if (!whole) {
        for (uint32_t y = 0; y + kBandRows <= picture.height; y += kBandRows * stride) {
            const auto band = picture.indices.subspan(size_t{y} * width, size_t{kBandRows} * width);
            sampled.insert(sampled.end(), band.begin(), band.end());
        }
    }
    // The sample keeps the whole palette, so that both see the bit depth and order of the file.
    const IndexedRows sample = whole ? picture
                                     : IndexedRows{picture.width, static_cast<uint32_t>(sampled.size() / width),
                                                   picture.palette, sampled};
    std::vector<uint8_t> first, second;
    if (Failure failure = indexedPngBytes(sample, unfiltered, first); failure.failed()) return failure;
    if (Failure failure = indexedPngBytes(sample, filtered, second); failure.failed()) return failure;
    PngSettings chosen = second.size() < first.size() ? filtered : unfiltered;
    chosen.deflateLevel = pixels <= choice.smallPixels    ? choice.smallLevel
                          : pixels <= choice.mediumPixels ? choice.mediumLevel
                                                          : choice.level;
    if (whole && (chosen.deflateLevel == trialLevel || chosen.runLengths)) {
        out = std::move(second.size() < first.size() ? second : first);
        return {};
    }
    return indexedPngBytes(picture, chosen, out);
}

}  // namespace

Failure smallIndexedPngBytes(const IndexedRows& picture, std::vector<uint8_t>& out, const LayoutChoice& choice) {
    // The sampled bands and the trial files take memory; running out ends here.
    try {
        return chooseAndEncode(picture, out, choice);
    } catch (const std::bad_alloc&) {
        return Failure::outOfMemory("PNG");
    }
}

Failure indexedPngBytes(const IndexedRows& picture, const PngSettings& settings, std::vector<uint8_t>& out) {
    // The palette's order and the packed rows take memory; running out ends here.
    try {
        const StoredPalette stored = orderPalette(picture.palette, picture.indices, settings.order);
        const int bitDepth = indexBitDepth(stored.entries.size());
        PackedIndexRows rows(picture, stored, bitDepth);
        const PngFileLayout layout{picture.width, picture.height, bitDepth, kPngPalette, stored.entries,
                                   stored.translucentCount};
        return encodePng(layout, settings, rows, out);
    } catch (const std::bad_alloc&) {
        return Failure::outOfMemory("PNG");
    }
}

}  // namespace colorquant
