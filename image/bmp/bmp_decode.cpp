#include "image/bmp/bmp_decode.h"

#include <cstddef>
#include <iterator>
#include <utility>

#include "image/bmp/bmp_bitfields.h"
#include "image/bmp/bmp_formats.h"
#include "image/bmp/bmp_layout.h"
#include "image/bmp/bmp_palette.h"
#include "image/bmp/bmp_rle.h"
#include "image/huge_pages.h"

namespace {

// Reads blue, green, red triples as Pixels, so that a row is appended to the picture with one
// insert that constructs each pixel from the file's bytes: no clearing first. 24-bit rows are
// the viewer's main path.
class BgrTriples {
public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Pixel;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = Pixel;

    explicit BgrTriples(const uint8_t* bytes) : bytes_(bytes) {}
    Pixel operator*() const { return Pixel(bytes_[0], bytes_[1], bytes_[2]); }
    BgrTriples& operator++() {
        bytes_ += 3;
        return *this;
    }
    BgrTriples operator++(int) {
        BgrTriples before = *this;
        bytes_ += 3;
        return before;
    }
    bool operator==(const BgrTriples& other) const { return bytes_ == other.bytes_; }

private:
    const uint8_t* bytes_;
};

void appendBgr24Row(const uint8_t* row, size_t width, std::vector<Pixel>& pixels) {
    pixels.insert(pixels.end(), BgrTriples(row), BgrTriples(row + 3 * width));
}

// The other formats decode into a row grown at the end of the picture: clearing a row that is
// about to be written costs little while it is in cache.
Pixel* growRow(size_t width, std::vector<Pixel>& pixels) {
    pixels.resize(pixels.size() + width);
    return pixels.data() + pixels.size() - width;
}

void appendBgrx32Row(const uint8_t* row, size_t width, std::vector<Pixel>& pixels) {
    Pixel* out = growRow(width, pixels);
    for (size_t x = 0; x < width; ++x, row += 4) out[x] = Pixel(row[0], row[1], row[2]);
}

// Room for the whole picture, allocated but not yet touched.
void reservePicture(const BmpLayout& layout, std::vector<Pixel>& pixels) {
    const size_t count = static_cast<size_t>(layout.width) * static_cast<size_t>(layout.height);
    pixels.reserve(count);
    adviseHugePages(pixels.data(), count * sizeof(Pixel));
}

// Appends the rows bottom row first, whatever order the file stores them in, and filters each
// row as soon as it is there.
template <typename AppendRow>
void decodeRows(ByteSpan file, const BmpLayout& layout, RowFilter filter, std::vector<Pixel>& pixels,
                AppendRow appendRow) {
    const size_t width = static_cast<size_t>(layout.width);
    const size_t height = static_cast<size_t>(layout.height);
    reservePicture(layout, pixels);
    for (size_t y = 0; y < height; ++y) {
        const size_t stored = layout.topDown ? height - 1 - y : y;
        appendRow(file.data() + layout.pixelDataOffset + stored * layout.rowStride, width, pixels);
        if (filter.apply != nullptr) filter.apply(filter.context, pixels.data() + y * width, width);
    }
}

BmpStatus decodePixels(ByteSpan file, const BmpHeaders& headers, const BmpFormat& format, const BmpLayout& layout,
                       RowFilter filter, std::vector<Pixel>& pixels) {
    Palette palette;
    if (isPaletted(format.encoding)) {
        if (BmpStatus status = readPalette(file, headers, palette); status != BmpStatus::ok) return status;
    }
    switch (format.encoding) {
        case PixelEncoding::indexed:
            decodeRows(file, layout, filter, pixels, [&](const uint8_t* row, size_t width, std::vector<Pixel>& out) {
                decodeIndexedRow(row, static_cast<int32_t>(width), headers.bitsPerPixel, palette, growRow(width, out));
            });
            return BmpStatus::ok;
        case PixelEncoding::rle8:
        case PixelEncoding::rle4: {
            // Runs land anywhere in the picture, so the filter runs once the stream is done.
            reservePicture(layout, pixels);
            pixels.resize(static_cast<size_t>(layout.width) * static_cast<size_t>(layout.height));
            const BmpStatus status = decodeRle(file.subspan(layout.pixelDataOffset),
                                               format.encoding == PixelEncoding::rle4, palette, layout.width,
                                               layout.height, pixels.data());
            if (status == BmpStatus::ok && filter.apply != nullptr) filter.apply(filter.context, pixels.data(), pixels.size());
            return status;
        }
        case PixelEncoding::bgr24:
            decodeRows(file, layout, filter, pixels, appendBgr24Row);
            return BmpStatus::ok;
        case PixelEncoding::bgrx32:
            decodeRows(file, layout, filter, pixels, appendBgrx32Row);
            return BmpStatus::ok;
        case PixelEncoding::bitFields: {
            BitFieldLayout fields;
            const ChannelMasks& masks = format.impliedMasks != nullptr ? *format.impliedMasks : headers.masks;
            if (BmpStatus status = planBitFields(masks, headers.bitsPerPixel, fields); status != BmpStatus::ok) {
                return status;
            }
            decodeRows(file, layout, filter, pixels, [&](const uint8_t* row, size_t width, std::vector<Pixel>& out) {
                decodeBitFieldRow(row, static_cast<int32_t>(width), fields, growRow(width, out));
            });
            return BmpStatus::ok;
        }
    }
    return BmpStatus::unsupportedFormat;
}

}  // namespace

BmpStatus decodeBmp(ByteSpan file, DecodedPicture& out, RowFilter filter) {
    BmpHeaders headers;
    if (BmpStatus status = parseBmpHeaders(file, headers); status != BmpStatus::ok) return status;
    const BmpFormat* format = findBmpFormat(headers);
    if (format == nullptr) return BmpStatus::unsupportedFormat;
    BmpLayout layout;
    if (BmpStatus status = planPicture(headers, *format, file.size(), layout); status != BmpStatus::ok) return status;

    std::vector<Pixel> pixels;
    if (BmpStatus status = decodePixels(file, headers, *format, layout, filter, pixels); status != BmpStatus::ok) {
        return status;
    }

    out.width = layout.width;
    out.height = layout.height;
    out.pixels = std::move(pixels);
    out.paletted = isPaletted(format->encoding);
    return BmpStatus::ok;
}
