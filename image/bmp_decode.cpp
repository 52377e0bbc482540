/*
 * Decodes a whole BMP held in memory into a vector of pixels, bottom row first. Each step relies
 * on the one before it: the headers select a format, both give the checked layout, and only then
 * are pixels allocated and decoded. Uncompressed encodings share one row loop that takes the row
 * decoder as a parameter, while run-length streams paint into a picture cleared beforehand. An
 * optional filter is applied to the decoded pixels in place.
 */
#include "image/bmp_decode.h"

#include <utility>

#include "image/bmp_bitfields.h"
#include "image/bmp_formats.h"
#include "image/bmp_layout.h"
#include "image/bmp_palette.h"
#include "image/bmp_rle.h"
#include "image/huge_pages.h"

namespace {

void decodeBgr24Row(const uint8_t* row, int32_t width, Pixel* out) {
    const size_t count = static_cast<size_t>(width);
    for (size_t x = 0; x < count; ++x, row += 3) out[x] = Pixel(row[0], row[1], row[2]);
}

// The fourth byte of each pixel is skipped, so whatever it holds has no effect on the color.
void decodeBgrx32Row(const uint8_t* row, int32_t width, Pixel* out) {
    const size_t count = static_cast<size_t>(width);
    for (size_t x = 0; x < count; ++x, row += 4) out[x] = Pixel(row[0], row[1], row[2]);
}

// Room for the whole picture, allocated but not yet touched.
void reservePicture(const BmpLayout& layout, std::vector<Pixel>& pixels) {
    // Widening before the multiplication matters, since the product of two int32_t values could
    // overflow.
    const size_t count = static_cast<size_t>(layout.width) * static_cast<size_t>(layout.height);
    pixels.reserve(count);
    // The advice has to come after reserve, which provides the address, and before the first
    // resize writes to the memory.
    adviseHugePages(pixels.data(), count * sizeof(Pixel));
}

// Appends the rows bottom row first, whatever order the file stores them in. Growing the
// vector a row at a time clears only a row that is still in cache, not the whole picture.
template <typename DecodeRow>
void decodeRows(ByteSpan file, const BmpLayout& layout, RowFilter filter, std::vector<Pixel>& pixels,
                DecodeRow decodeRow) {
    const size_t width = static_cast<size_t>(layout.width);
    const size_t height = static_cast<size_t>(layout.height);
    reservePicture(layout, pixels);
    for (size_t y = 0; y < height; ++y) {
        // For a top-down file of 4 rows, y = 0 reads stored row 3, the bottom one.
        const size_t stored = layout.topDown ? height - 1 - y : y;
        const uint8_t* row = file.data() + layout.pixelDataOffset + stored * layout.rowStride;
        // The vector must arrive empty, because out is computed from y alone. The earlier reserve
        // keeps this resize from reallocating and copying the rows already done.
        pixels.resize(pixels.size() + width);
        Pixel* out = pixels.data() + y * width;
        decodeRow(row, layout.width, out);
        if (filter.apply != nullptr) filter.apply(filter.context, out, width);
    }
}

BmpStatus decodePixels(ByteSpan file, const BmpHeaders& headers, const BmpFormat& format, const BmpLayout& layout,
                       RowFilter filter, std::vector<Pixel>& pixels) {
    Palette palette;
    // Reading the palette first means a bad one fails before any picture memory is reserved.
    if (isPaletted(format.encoding)) {
        if (BmpStatus status = readPalette(file, headers, palette); status != BmpStatus::ok) return status;
    }
    switch (format.encoding) {
        case PixelEncoding::indexed:
            decodeRows(file, layout, filter, pixels, [&](const uint8_t* row, int32_t width, Pixel* out) {
                decodeIndexedRow(row, width, headers.bitsPerPixel, palette, out);
            });
            return BmpStatus::ok;
        case PixelEncoding::rle8:
        case PixelEncoding::rle4: {
            // Runs land anywhere in the picture, so the filter runs once the stream is done.
            reservePicture(layout, pixels);
            // decodeRle writes only the pixels its codes paint, so the resize must supply the
            // black ones that the stream skips.
            pixels.resize(static_cast<size_t>(layout.width) * static_cast<size_t>(layout.height));
            const BmpStatus status = decodeRle(file.subspan(layout.pixelDataOffset),
                                               format.encoding == PixelEncoding::rle4, palette, layout.width,
                                               layout.height, pixels.data());
            // Here the filter gets the whole picture in one call, not one row, so it must accept
            // any pixel count.
            if (status == BmpStatus::ok && filter.apply != nullptr) filter.apply(filter.context, pixels.data(), pixels.size());
            return status;
        }
        case PixelEncoding::bgr24:
            decodeRows(file, layout, filter, pixels, decodeBgr24Row);
            return BmpStatus::ok;
        case PixelEncoding::bgrx32:
            decodeRows(file, layout, filter, pixels, decodeBgrx32Row);
            return BmpStatus::ok;
        case PixelEncoding::bitFields: {
            BitFieldLayout fields;
            // Masks implied by the format take precedence over those in the headers.
            const ChannelMasks& masks = format.impliedMasks != nullptr ? *format.impliedMasks : headers.masks;
            if (BmpStatus status = planBitFields(masks, headers.bitsPerPixel, fields); status != BmpStatus::ok) {
                return status;
            }
            decodeRows(file, layout, filter, pixels, [&](const uint8_t* row, int32_t width, Pixel* out) {
                decodeBitFieldRow(row, width, fields, out);
            });
            return BmpStatus::ok;
        }
    }
    return BmpStatus::unsupportedFormat;
}

}  // namespace

// Leaves out untouched on any failure, as the pixels are built in a local vector and moved over
// only after the last check.
BmpStatus decodeBmp(ByteSpan file, DecodedBmp& out, RowFilter filter) {
    BmpHeaders headers;
    if (BmpStatus status = parseBmpHeaders(file, headers); status != BmpStatus::ok) return status;
    const BmpFormat* format = findBmpFormat(headers);
    if (format == nullptr) return BmpStatus::unsupportedFormat;
    BmpLayout layout;
    if (BmpStatus status = planPicture(headers, *format, file.size(), layout); status != BmpStatus::ok) return status;

    std::vector<Pixel> pixels;
    if (BmpStatus status = decodePixels(file, headers, *format, layout, filter, pixels); status != BmpStatus::ok) return status;

    out.width = layout.width;
    out.height = layout.height;
    out.pixels = std::move(pixels);
    out.paletted = isPaletted(format->encoding);
    return BmpStatus::ok;
}
