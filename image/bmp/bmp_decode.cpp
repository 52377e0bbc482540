#include "image/bmp/bmp_decode.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <utility>

#include "image/bmp/bgr_rows.h"
#include "image/bmp/bmp_bitfields.h"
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

// A reusable buffer for the pieces of the file, allocated once per picture and never cleared:
// every byte of it that is used has just been read.
class ChunkBuffer {
public:
    explicit ChunkBuffer(size_t size) : bytes_(std::make_unique_for_overwrite<uint8_t[]>(size)), size_(size) {}
    std::span<uint8_t> first(size_t count) const { return {bytes_.get(), std::min(count, size_)}; }

private:
    std::unique_ptr<uint8_t[]> bytes_;
    size_t size_;
};

// Appends the rows bottom row first, whatever order the file stores them in: decodeRow(stored
// row, width, out) writes width Pixels. The rows are read a piece of whole rows at a time, so that
// each byte of the file is touched once, on its way from the read into the picture.
template <typename DecodeRow>
BmpStatus decodeRows(const BmpLayout& layout, BmpByteSource source, std::vector<Pixel>& pixels, DecodeRow decodeRow) {
    const size_t width = static_cast<size_t>(layout.width);
    const size_t height = static_cast<size_t>(layout.height);
    // The stride and the row are below 2^33 (width * bits <= 2^28 * 32) and fit in size_t.
    const size_t stride = static_cast<size_t>(layout.rowStride);
    const size_t rowBytes = static_cast<size_t>(layout.rowBytes);
    const size_t rowsPerChunk = std::min(height, std::max<size_t>(1, kBmpChunkBytes / stride));
    ChunkBuffer buffer((rowsPerChunk - 1) * stride + rowBytes);
    reservePicture(layout, pixels);
    for (size_t y = 0; y < height;) {
        const size_t rows = std::min(rowsPerChunk, height - y);
        // Picture rows y to y + rows - 1 are stored together, in reverse order when top-down.
        const size_t firstStored = layout.topDown ? height - y - rows : y;
        const std::span<uint8_t> chunk = buffer.first((rows - 1) * stride + rowBytes);
        if (!source.read(source.context, layout.pixelDataOffset + uint64_t{firstStored} * stride, chunk)) {
            return BmpStatus::readFailed;
        }
        for (size_t i = 0; i < rows; ++i, ++y) {
            const size_t inChunk = layout.topDown ? rows - 1 - i : i;
            decodeRow(chunk.data() + inChunk * stride, width, growRow(width, pixels));
        }
    }
    return BmpStatus::ok;
}

// The rows of 24 and 32-bit files, bottom-up, are read straight into the picture's memory and
// converted where they lie, so that the only copy of the file's bytes is the kernel's, from its
// cache into the picture. A piece of stored rows is read at the place of its first pixel row;
// since a stored row is at least as long as a pixel row, each row is converted onto a place at
// or before its own (convertRow allows that: a forward pass), and the piece's tail is written
// over by the next piece. A piece that would reach past the picture's end (the last one, when
// stored rows are longer) goes through a small buffer, as do top-down files, whose rows in a
// piece are in the reverse of the picture's order.
template <typename ConvertRow>
BmpStatus decodeRowsInPlace(const BmpLayout& layout, BmpByteSource source, std::vector<Pixel>& pixels,
                            ConvertRow convertRow) {
    if (layout.topDown) return decodeRows(layout, source, pixels, convertRow);
    const size_t width = static_cast<size_t>(layout.width);
    const size_t height = static_cast<size_t>(layout.height);
    const size_t stride = static_cast<size_t>(layout.rowStride);
    const size_t rowBytes = static_cast<size_t>(layout.rowBytes);
    const size_t rowsPerChunk = std::min(height, std::max<size_t>(1, kBmpChunkBytes / stride));
    // Below 2^28 * 3: the pixel limit holds.
    const size_t pictureBytes = width * height * sizeof(Pixel);
    reservePicture(layout, pixels);
    std::unique_ptr<ChunkBuffer> buffer;
    for (size_t y = 0; y < height;) {
        const size_t rows = std::min(rowsPerChunk, height - y);
        const size_t pieceBytes = (rows - 1) * stride + rowBytes;
        const size_t at = y * width * sizeof(Pixel);
        const uint64_t offset = layout.pixelDataOffset + uint64_t{y} * stride;
        const uint8_t* piece = nullptr;
        if (pieceBytes <= pictureBytes - at) {
            // Grown within the reserved room, so never moved. The new elements are cleared
            // by resize; in cache, right before the read writes them, that costs little.
            pixels.resize(std::max(pixels.size(), (at + pieceBytes + sizeof(Pixel) - 1) / sizeof(Pixel)));
            const std::span<uint8_t> place(reinterpret_cast<uint8_t*>(pixels.data()) + at, pieceBytes);
            if (!source.read(source.context, offset, place)) return BmpStatus::readFailed;
            piece = place.data();
        } else {
            if (!buffer) buffer = std::make_unique<ChunkBuffer>((rowsPerChunk - 1) * stride + rowBytes);
            const std::span<uint8_t> chunk = buffer->first(pieceBytes);
            if (!source.read(source.context, offset, chunk)) return BmpStatus::readFailed;
            pixels.resize(std::max(pixels.size(), (y + rows) * width));
            piece = chunk.data();
        }
        for (size_t i = 0; i < rows; ++i, ++y) convertRow(piece + i * stride, width, pixels.data() + y * width);
    }
    return BmpStatus::ok;
}

BmpStatus decodeRunLengths(const BmpPlan& plan, BmpByteSource source, PixelRule rule, std::vector<Pixel>& pixels) {
    const BmpLayout& layout = plan.layout;
    // The stream is bounded by the pixels it may paint (see kRleBytesPerPixel), far below 2^40.
    ChunkBuffer stream(static_cast<size_t>(layout.pixelDataBytes));
    const std::span<uint8_t> bytes = stream.first(static_cast<size_t>(layout.pixelDataBytes));
    if (!source.read(source.context, layout.pixelDataOffset, bytes)) return BmpStatus::readFailed;
    // Runs land anywhere in the picture, so the rule runs once the stream is done.
    reservePicture(layout, pixels);
    pixels.resize(static_cast<size_t>(layout.width) * static_cast<size_t>(layout.height));
    const BmpStatus status = decodeRle(bytes, plan.format->encoding == PixelEncoding::rle4, plan.palette, layout.width,
                                       layout.height, pixels.data());
    if (status == BmpStatus::ok) applyPixelRule(pixels.data(), pixels.size(), rule);
    return status;
}

BmpStatus decodePixels(const BmpPlan& plan, BmpByteSource source, PixelRule rule, std::vector<Pixel>& pixels) {
    const BmpHeaders& headers = plan.headers;
    const BmpLayout& layout = plan.layout;
    switch (plan.format->encoding) {
        case PixelEncoding::indexed:
            return decodeRows(layout, source, pixels, [&](const uint8_t* row, size_t width, Pixel* out) {
                decodeIndexedRow(row, static_cast<int32_t>(width), headers.bitsPerPixel, plan.palette, out);
                applyPixelRule(out, width, rule);
            });
        case PixelEncoding::rle8:
        case PixelEncoding::rle4:
            return decodeRunLengths(plan, source, rule, pixels);
        case PixelEncoding::bgr24:
            return decodeRowsInPlace(layout, source, pixels, [rule](const uint8_t* row, size_t width, Pixel* out) {
                convertBgr24(row, width, out, rule);
            });
        case PixelEncoding::bgrx32:
            return decodeRowsInPlace(layout, source, pixels, [rule](const uint8_t* row, size_t width, Pixel* out) {
                convertBgrx32(row, width, out, rule);
            });
        case PixelEncoding::bitFields: {
            BitFieldLayout fields;
            const ChannelMasks& masks = plan.format->impliedMasks != nullptr ? *plan.format->impliedMasks : headers.masks;
            if (BmpStatus status = planBitFields(masks, headers.bitsPerPixel, fields); status != BmpStatus::ok) {
                return status;
            }
            return decodeRows(layout, source, pixels, [&](const uint8_t* row, size_t width, Pixel* out) {
                decodeBitFieldRow(row, static_cast<int32_t>(width), fields, out);
                applyPixelRule(out, width, rule);
            });
        }
    }
    return BmpStatus::unsupportedFormat;
}

// The pixel bytes of a file held whole in memory.
bool readFromSpan(void* context, uint64_t offset, std::span<uint8_t> out) {
    const ByteSpan file = *static_cast<const ByteSpan*>(context);
    if (offset > file.size() || out.size() > file.size() - offset) return false;
    std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(offset), out.size(), out.begin());
    return true;
}

}  // namespace

BmpStatus planBmp(ByteSpan head, uint64_t fileSize, uint64_t maxPixels, BmpPlan& plan) {
    plan = BmpPlan{};
    if (BmpStatus status = parseBmpHeaders(head, plan.headers); status != BmpStatus::ok) return status;
    plan.format = findBmpFormat(plan.headers);
    if (plan.format == nullptr) return BmpStatus::unsupportedFormat;
    if (BmpStatus status = planPicture(plan.headers, *plan.format, fileSize, maxPixels, plan.layout);
        status != BmpStatus::ok) {
        return status;
    }
    // The palette ends within the first kBmpHeadBytes, or head is the whole file.
    if (isPaletted(plan.format->encoding)) return readPalette(head, plan.headers, plan.palette);
    return BmpStatus::ok;
}

BmpStatus decodeBmpPixels(const BmpPlan& plan, BmpByteSource source, DecodedPicture& out, PixelRule rule) {
    std::vector<Pixel> pixels;
    if (BmpStatus status = decodePixels(plan, source, rule, pixels); status != BmpStatus::ok) return status;
    out.width = plan.layout.width;
    out.height = plan.layout.height;
    out.pixels = std::move(pixels);
    out.paletted = isPaletted(plan.format->encoding);
    return BmpStatus::ok;
}

BmpStatus decodeBmp(ByteSpan file, DecodedPicture& out, PixelRule rule, uint64_t maxPixels) {
    BmpPlan plan;
    if (BmpStatus status = planBmp(file, file.size(), maxPixels, plan); status != BmpStatus::ok) return status;
    return decodeBmpPixels(plan, BmpByteSource{readFromSpan, &file}, out, rule);
}
