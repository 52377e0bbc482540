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
            return decodeRows(layout, source, pixels, [rule](const uint8_t* row, size_t width, Pixel* out) {
                convertBgr24(row, width, out, rule);
            });
        case PixelEncoding::bgrx32:
            return decodeRows(layout, source, pixels, [rule](const uint8_t* row, size_t width, Pixel* out) {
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
