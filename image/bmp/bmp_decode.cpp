#include "image/bmp/bmp_decode.h"

#include <cstddef>
#include <utility>

#include "image/bmp/bgr_rows.h"
#include "image/bmp/bmp_bitfields.h"
#include "image/bmp/bmp_formats.h"
#include "image/bmp/bmp_layout.h"
#include "image/bmp/bmp_palette.h"
#include "image/bmp/bmp_rle.h"
#include "image/huge_pages.h"

namespace {

// Each row decodes into a row grown at the end of the picture: clearing a row that is about to
// be written costs little while it is in cache.
Pixel* growRow(size_t width, std::vector<Pixel>& pixels) {
    pixels.resize(pixels.size() + width);
    return pixels.data() + pixels.size() - width;
}

// Room for the whole picture, allocated but not yet touched.
void reservePicture(const BmpLayout& layout, std::vector<Pixel>& pixels) {
    const size_t count = static_cast<size_t>(layout.width) * static_cast<size_t>(layout.height);
    pixels.reserve(count);
    adviseHugePages(pixels.data(), count * sizeof(Pixel));
}

// Appends the rows bottom row first, whatever order the file stores them in:
// decodeRow(stored row, width, out) writes width Pixels.
template <typename DecodeRow>
void decodeRows(ByteSpan file, const BmpLayout& layout, std::vector<Pixel>& pixels, DecodeRow decodeRow) {
    const size_t width = static_cast<size_t>(layout.width);
    const size_t height = static_cast<size_t>(layout.height);
    reservePicture(layout, pixels);
    for (size_t y = 0; y < height; ++y) {
        const size_t stored = layout.topDown ? height - 1 - y : y;
        decodeRow(file.data() + layout.pixelDataOffset + stored * layout.rowStride, width, growRow(width, pixels));
    }
}

BmpStatus decodePixels(ByteSpan file, const BmpHeaders& headers, const BmpFormat& format, const BmpLayout& layout,
                       PixelRule rule, std::vector<Pixel>& pixels) {
    Palette palette;
    if (isPaletted(format.encoding)) {
        if (BmpStatus status = readPalette(file, headers, palette); status != BmpStatus::ok) return status;
    }
    switch (format.encoding) {
        case PixelEncoding::indexed:
            decodeRows(file, layout, pixels, [&](const uint8_t* row, size_t width, Pixel* out) {
                decodeIndexedRow(row, static_cast<int32_t>(width), headers.bitsPerPixel, palette, out);
                applyPixelRule(out, width, rule);
            });
            return BmpStatus::ok;
        case PixelEncoding::rle8:
        case PixelEncoding::rle4: {
            // Runs land anywhere in the picture, so the rule runs once the stream is done.
            reservePicture(layout, pixels);
            pixels.resize(static_cast<size_t>(layout.width) * static_cast<size_t>(layout.height));
            const BmpStatus status = decodeRle(file.subspan(layout.pixelDataOffset),
                                               format.encoding == PixelEncoding::rle4, palette, layout.width,
                                               layout.height, pixels.data());
            if (status == BmpStatus::ok) applyPixelRule(pixels.data(), pixels.size(), rule);
            return status;
        }
        case PixelEncoding::bgr24:
            decodeRows(file, layout, pixels, [rule](const uint8_t* row, size_t width, Pixel* out) {
                convertBgr24(row, width, out, rule);
            });
            return BmpStatus::ok;
        case PixelEncoding::bgrx32:
            decodeRows(file, layout, pixels, [rule](const uint8_t* row, size_t width, Pixel* out) {
                convertBgrx32(row, width, out, rule);
            });
            return BmpStatus::ok;
        case PixelEncoding::bitFields: {
            BitFieldLayout fields;
            const ChannelMasks& masks = format.impliedMasks != nullptr ? *format.impliedMasks : headers.masks;
            if (BmpStatus status = planBitFields(masks, headers.bitsPerPixel, fields); status != BmpStatus::ok) {
                return status;
            }
            decodeRows(file, layout, pixels, [&](const uint8_t* row, size_t width, Pixel* out) {
                decodeBitFieldRow(row, static_cast<int32_t>(width), fields, out);
                applyPixelRule(out, width, rule);
            });
            return BmpStatus::ok;
        }
    }
    return BmpStatus::unsupportedFormat;
}

}  // namespace

BmpStatus decodeBmp(ByteSpan file, DecodedPicture& out, PixelRule rule) {
    BmpHeaders headers;
    if (BmpStatus status = parseBmpHeaders(file, headers); status != BmpStatus::ok) return status;
    const BmpFormat* format = findBmpFormat(headers);
    if (format == nullptr) return BmpStatus::unsupportedFormat;
    BmpLayout layout;
    if (BmpStatus status = planPicture(headers, *format, file.size(), layout); status != BmpStatus::ok) return status;

    std::vector<Pixel> pixels;
    if (BmpStatus status = decodePixels(file, headers, *format, layout, rule, pixels); status != BmpStatus::ok) {
        return status;
    }

    out.width = layout.width;
    out.height = layout.height;
    out.pixels = std::move(pixels);
    out.paletted = isPaletted(format->encoding);
    return BmpStatus::ok;
}
