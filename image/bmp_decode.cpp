#include "image/bmp_decode.h"

#include <array>

namespace {

using RowDecoder = void (*)(const uint8_t* row, int32_t width, Pixel* out);

void decodeRow24(const uint8_t* row, int32_t width, Pixel* out) {
    for (int32_t x = 0; x < width; ++x, row += 3) out[x] = Pixel(row[0], row[1], row[2]);
}

// The formats whose rows this reader decodes, one line each.
struct RowFormat {
    uint16_t bitsPerPixel;
    uint32_t compression;
    RowDecoder decodeRow;
};

constexpr std::array<RowFormat, 1> kRowFormats = {{
    {24, kCompressionNone, decodeRow24},
}};

const RowFormat* findRowFormat(const BmpHeaders& headers) {
    for (const RowFormat& format : kRowFormats) {
        if (format.bitsPerPixel == headers.bitsPerPixel && format.compression == headers.compression) return &format;
    }
    return nullptr;
}

}  // namespace

BmpStatus decodeBmp(ByteSpan file, DecodedBmp& out) {
    BmpHeaders headers;
    if (BmpStatus status = parseBmpHeaders(file, headers); status != BmpStatus::ok) return status;
    const RowFormat* format = findRowFormat(headers);
    if (format == nullptr) return BmpStatus::unsupportedFormat;
    BmpLayout layout;
    if (BmpStatus status = planRows(headers, file.size(), layout); status != BmpStatus::ok) return status;

    const size_t width = static_cast<size_t>(layout.width);
    const size_t height = static_cast<size_t>(layout.height);
    std::vector<Pixel> pixels(width * height);
    for (size_t stored = 0; stored < height; ++stored) {
        const size_t y = layout.topDown ? height - 1 - stored : stored;
        const uint8_t* row = file.data() + layout.pixelDataOffset + stored * layout.rowStride;
        format->decodeRow(row, layout.width, pixels.data() + y * width);
    }

    out.width = layout.width;
    out.height = layout.height;
    out.pixels = std::move(pixels);
    out.paletted = false;
    return BmpStatus::ok;
}
