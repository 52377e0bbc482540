/*
 * Reads the pixel rows of a bit-field BMP a second time for their alpha alone, one stored row per
 * read, and gathers the values in a local buffer. The caller's vector is replaced only after every
 * row was read and some value is nonzero.
 */
#include "image/bmp/bmp_alpha.h"

#include <algorithm>

#include "image/bmp/bmp_bitfields.h"

namespace colorquant {

namespace {

// Formats with implied masks are turned away before the headers' alpha mask is looked at.
bool alphaField(const BmpPlan& plan, ChannelField& field) {
    if (plan.format == nullptr || plan.format->encoding != PixelEncoding::bitFields || plan.format->impliedMasks != nullptr) {
        return false;
    }
    return planAlphaField(plan.headers.masks.alpha, plan.format->bitsPerPixel, field);
}

}  // namespace

Failure decodeBmpAlpha(const BmpPlan& plan, BmpByteSource source, std::vector<uint8_t>& alpha) {
    ChannelField field;
    if (!alphaField(plan, field)) return {};
    const BmpLayout& layout = plan.layout;
    const size_t width = static_cast<size_t>(layout.width);
    const size_t height = static_cast<size_t>(layout.height);
    const size_t bytesPerPixel = plan.format->bitsPerPixel / 8;
    std::vector<uint8_t> row(static_cast<size_t>(layout.rowBytes));
    std::vector<uint8_t> values(width * height);
    bool anyVisible = false;
    for (size_t stored = 0; stored < height; ++stored) {
        // Offsets advance by rowStride while only rowBytes are read, so padding between rows is
        // skipped.
        Failure failure = source.read(source.context, layout.pixelDataOffset + stored * layout.rowStride, row);
        if (failure.failed()) return failure;
        const size_t picturedRow = layout.topDown ? height - 1 - stored : stored;
        uint8_t* out = values.data() + picturedRow * width;
        const uint8_t* p = row.data();
        for (size_t x = 0; x < width; ++x, p += bytesPerPixel) {
            // Little-endian: bytes 0x34, 0x12 give 0x1234. Widening precedes the shifts because a
            // promoted int could overflow at 24 bits.
            uint32_t pixel = uint32_t{p[0]} | uint32_t{p[1]} << 8;
            if (bytesPerPixel == 4) pixel |= uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
            out[x] = field(pixel);
            anyVisible = anyVisible || out[x] != 0;
        }
    }
    // All-zero alpha counts as none, leaving the caller's vector untouched.
    if (anyVisible) alpha = std::move(values);
    return {};
}

}  // namespace colorquant
