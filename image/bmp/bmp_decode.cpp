#include "image/bmp/bmp_decode.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <utility>

#include "image/bmp/bgr_rows.h"
#include "image/bmp/bmp_bitfields.h"
#include "image/bmp/bmp_failure.h"
#include "image/bmp/bmp_rle.h"
#include "image/huge_pages.h"

namespace colorquant {

namespace {

// Room for the whole picture, allocated but not yet touched.
void reservePicture(const BmpLayout& layout, std::vector<Pixel>& pixels) {
    const size_t count = static_cast<size_t>(layout.width) * static_cast<size_t>(layout.height);
    pixels.reserve(count);
    adviseHugePages(pixels.data(), count * sizeof(Pixel));
}

// A reusable buffer for the pieces of the file, allocated once per picture and thread and never cleared:
// every byte of it that is used has just been read.
class ChunkBuffer {
public:
    explicit ChunkBuffer(size_t size) : bytes_(std::make_unique_for_overwrite<uint8_t[]>(size)), size_(size) {}
    std::span<uint8_t> first(size_t count) const { return {bytes_.get(), std::min(count, size_)}; }

private:
    std::unique_ptr<uint8_t[]> bytes_;
    size_t size_;
};

// The source as every band's thread reads it. Of the reads it refuses, the one nearest the
// file's start gives the reason, so that it does not depend on which thread came first.
class SourceReads {
public:
    explicit SourceReads(BmpByteSource source) : source_(source) {}

    // Fills out from offset on; false where the source refused.
    bool read(uint64_t offset, std::span<uint8_t> out) {
        Failure failure = source_.read(source_.context, offset, out);
        if (!failure.failed()) return true;
        const std::lock_guard hold(lock_);
        if (offset < refusedAt_) {
            refusal_ = std::move(failure);
            refusedAt_ = offset;
        }
        return false;
    }

    Failure refusal() {
        const std::lock_guard hold(lock_);
        return refusal_;
    }

private:
    BmpByteSource source_;
    std::mutex lock_;
    Failure refusal_;
    uint64_t refusedAt_ = UINT64_MAX;
};

// The rows are read a piece of whole rows at a time, so that each byte of the file is touched
// once, on its way from the read into the picture, and written bottom row first, whatever order
// the file stores them in.
//
// The rows of 24 and 32-bit files, bottom-up, are read straight into the picture's memory and
// converted where they lie, so that the only copy of the file's bytes is the kernel's, from its
// cache into the picture. A piece of stored rows is read at the place of its first pixel row;
// since a stored row is at least as long as a pixel row, each row is converted onto a place at
// or before its own (convertRow allows that: a forward pass), and the piece's tail is written
// over by the next piece. A piece that would reach past the end of its band (the last one,
// when stored rows are longer, where the next band or the picture's end begins) goes through a
// small buffer, as do top-down files, whose rows in a piece are in the reverse of the
// picture's order, and the rows of the other formats, shorter than the picture's. A band thus
// writes the memory of its own rows and nothing else.
class BandDecoder {
public:
    // inPlace: stored rows hold at least 3 bytes a pixel, so that they may be read in place.
    BandDecoder(const BmpLayout& layout, SourceReads& source, bool inPlace)
        : layout_(layout),
          inPlace_(inPlace && !layout.topDown),
          source_(source),
          width_(static_cast<size_t>(layout.width)),
          height_(static_cast<size_t>(layout.height)),
          // The stride and the row are below 2^33 (width * bits <= 2^28 * 32) and fit in size_t.
          stride_(static_cast<size_t>(layout.rowStride)),
          rowBytes_(static_cast<size_t>(layout.rowBytes)),
          rowsPerChunk_(std::min(height_, std::max<size_t>(1, kBmpChunkBytes / stride_))) {}

    size_t height() const { return height_; }
    size_t width() const { return width_; }

    // Whole pieces to a band, about kBmpBandBytes of the file.
    size_t rowsPerBand() const {
        return rowsPerChunk_ * std::max<size_t>(1, kBmpBandBytes / (rowsPerChunk_ * stride_));
    }

    // Reads and converts picture rows [first, last) into picture, through buffer (made at first
    // need) where they cannot be read in place. Before each read or conversion grow(count) is
    // told how many Pixels from the picture's start that step writes; picture must have room for
    // all of them. False if the source refused, or as soon as stop is set.
    template <typename ConvertRow, typename Grow>
    bool decode(size_t first, size_t last, Pixel* picture, std::unique_ptr<ChunkBuffer>& buffer,
                const std::atomic<bool>& stop, Grow grow, ConvertRow convertRow) const {
        // Below 2^28 * 3: the pixel limit holds.
        const size_t bandEnd = last * width_ * sizeof(Pixel);
        for (size_t y = first; y < last;) {
            if (stop.load(std::memory_order_relaxed)) return false;
            const size_t rows = std::min(rowsPerChunk_, last - y);
            const size_t pieceBytes = (rows - 1) * stride_ + rowBytes_;
            const size_t at = y * width_ * sizeof(Pixel);
            // Picture rows y to y + rows - 1 are stored together, in reverse order when top-down.
            const size_t firstStored = layout_.topDown ? height_ - y - rows : y;
            const uint64_t offset = layout_.pixelDataOffset + uint64_t{firstStored} * stride_;
            if (inPlace_ && pieceBytes <= bandEnd - at) {
                grow((at + pieceBytes + sizeof(Pixel) - 1) / sizeof(Pixel));
                const std::span<uint8_t> place(reinterpret_cast<uint8_t*>(picture) + at, pieceBytes);
                if (!source_.read(offset, place)) return false;
                for (size_t i = 0; i < rows; ++i, ++y) convertRow(place.data() + i * stride_, width_, picture + y * width_);
                continue;
            }
            if (!buffer) buffer = std::make_unique<ChunkBuffer>((rowsPerChunk_ - 1) * stride_ + rowBytes_);
            const std::span<uint8_t> chunk = buffer->first(pieceBytes);
            if (!source_.read(offset, chunk)) return false;
            grow((y + rows) * width_);
            for (size_t i = 0; i < rows; ++i, ++y) {
                const size_t inChunk = layout_.topDown ? rows - 1 - i : i;
                convertRow(chunk.data() + inChunk * stride_, width_, picture + y * width_);
            }
        }
        return true;
    }

private:
    const BmpLayout& layout_;
    bool inPlace_;
    SourceReads& source_;
    size_t width_;
    size_t height_;
    size_t stride_;
    size_t rowBytes_;
    size_t rowsPerChunk_;
};

// Decodes every row: convertRow(stored row, width, out) writes width Pixels. One thread grows
// the picture piece by piece, each piece's new Pixels cleared by resize while they are in
// cache, right before the read writes them. Several threads cannot grow one vector: the picture
// then takes its whole size before they start, and each thread writes its bands.
template <typename ConvertRow>
BmpStatus decodeRows(const BmpLayout& layout, SourceReads& source, const BmpThreads& threads, bool inPlace,
                     std::vector<Pixel>& pixels, ConvertRow convertRow) {
    const BandDecoder decoder(layout, source, inPlace);
    const size_t rowsPerBand = decoder.rowsPerBand();
    const size_t bands = (decoder.height() + rowsPerBand - 1) / rowsPerBand;
    const size_t threadCount = bands > 1 && threads.run ? threads.threadsFor(bands) : 1;
    reservePicture(layout, pixels);
    // Grown within the reserved room, so never moved.
    Pixel* const picture = pixels.data();
    std::atomic<bool> failed{false};
    if (threadCount <= 1) {
        std::unique_ptr<ChunkBuffer> buffer;
        auto grow = [&pixels](size_t count) { pixels.resize(std::max(pixels.size(), count)); };
        const bool read = decoder.decode(0, decoder.height(), picture, buffer, failed, grow, convertRow);
        return read ? BmpStatus::ok : BmpStatus::readFailed;
    }
    pixels.resize(decoder.width() * decoder.height());
    std::vector<std::unique_ptr<ChunkBuffer>> buffers(threads.maxThreads);
    threads.run(bands, [&](size_t band, size_t thread) {
        const size_t first = band * rowsPerBand;
        const size_t last = std::min(decoder.height(), first + rowsPerBand);
        if (!decoder.decode(first, last, picture, buffers[thread], failed, [](size_t) {}, convertRow)) failed = true;
    });
    return failed ? BmpStatus::readFailed : BmpStatus::ok;
}

BmpStatus decodeRunLengths(const BmpPlan& plan, SourceReads& source, PixelRule rule, std::vector<Pixel>& pixels) {
    const BmpLayout& layout = plan.layout;
    // The stream is bounded by the pixels it may paint (see kRleBytesPerPixel), far below 2^40.
    ChunkBuffer stream(static_cast<size_t>(layout.pixelDataBytes));
    const std::span<uint8_t> bytes = stream.first(static_cast<size_t>(layout.pixelDataBytes));
    if (!source.read(layout.pixelDataOffset, bytes)) return BmpStatus::readFailed;
    // Runs land anywhere in the picture, so the rule runs once the stream is done.
    reservePicture(layout, pixels);
    pixels.resize(static_cast<size_t>(layout.width) * static_cast<size_t>(layout.height));
    const BmpStatus status = decodeRle(bytes, plan.format->encoding == PixelEncoding::rle4, plan.palette, layout.width,
                                       layout.height, pixels.data());
    if (status == BmpStatus::ok) applyPixelRule(pixels.data(), pixels.size(), rule);
    return status;
}

BmpStatus decodePixels(const BmpPlan& plan, SourceReads& source, const BmpThreads& threads, PixelRule rule,
                       std::vector<Pixel>& pixels) {
    const BmpHeaders& headers = plan.headers;
    const BmpLayout& layout = plan.layout;
    switch (plan.format->encoding) {
        case PixelEncoding::indexed:
            return decodeRows(layout, source, threads, false, pixels, [&](const uint8_t* row, size_t width, Pixel* out) {
                decodeIndexedRow(row, static_cast<int32_t>(width), headers.bitsPerPixel, plan.palette, out);
                applyPixelRule(out, width, rule);
            });
        case PixelEncoding::rle8:
        case PixelEncoding::rle4:
            return decodeRunLengths(plan, source, rule, pixels);
        case PixelEncoding::bgr24:
            return decodeRows(layout, source, threads, true, pixels, [rule](const uint8_t* row, size_t width, Pixel* out) {
                convertBgr24(row, width, out, rule);
            });
        case PixelEncoding::bgrx32:
            return decodeRows(layout, source, threads, true, pixels, [rule](const uint8_t* row, size_t width, Pixel* out) {
                convertBgrx32(row, width, out, rule);
            });
        case PixelEncoding::bitFields: {
            BitFieldLayout fields;
            const ChannelMasks& masks = plan.format->impliedMasks != nullptr ? *plan.format->impliedMasks : headers.masks;
            if (BmpStatus status = planBitFields(masks, headers.bitsPerPixel, fields); status != BmpStatus::ok) {
                return status;
            }
            return decodeRows(layout, source, threads, false, pixels, [&](const uint8_t* row, size_t width, Pixel* out) {
                decodeBitFieldRow(row, static_cast<int32_t>(width), fields, out);
                applyPixelRule(out, width, rule);
            });
        }
    }
    return BmpStatus::unsupportedFormat;
}

// The pixel bytes of a file held whole in memory; the plan keeps every read within the file.
Failure readFromSpan(void* context, uint64_t offset, std::span<uint8_t> out) {
    const ByteSpan file = *static_cast<const ByteSpan*>(context);
    if (offset > file.size() || out.size() > file.size() - offset) return Failure::truncated("BMP");
    std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(offset), out.size(), out.begin());
    return {};
}

// What planBmp's steps find, before they are put in words.
BmpStatus planSteps(ByteSpan head, uint64_t fileSize, uint64_t maxPixels, BmpPlan& plan) {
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

}  // namespace

Failure planBmp(ByteSpan head, uint64_t fileSize, uint64_t maxPixels, BmpPlan& plan) {
    const BmpStatus status = planSteps(head, fileSize, maxPixels, plan);
    if (status == BmpStatus::ok) return {};
    return bmpFailure(status, plan.headers, maxPixels);
}

Failure decodeBmpPixels(const BmpPlan& plan, BmpByteSource source, DecodedPicture& out, PixelRule rule,
                        const BmpThreads& threads) {
    std::vector<Pixel> pixels;
    SourceReads reads(source);
    const BmpStatus status = decodePixels(plan, reads, threads, rule, pixels);
    if (status == BmpStatus::readFailed) return reads.refusal();
    // The picture was planned within its limit: no status found now speaks of the limit.
    if (status != BmpStatus::ok) return bmpFailure(status, plan.headers, kMaxPixelCount);
    out.width = plan.layout.width;
    out.height = plan.layout.height;
    out.pixels = std::move(pixels);
    out.paletted = isPaletted(plan.format->encoding);
    return {};
}

Failure decodeBmp(ByteSpan file, DecodedPicture& out, PixelRule rule, uint64_t maxPixels) {
    BmpPlan plan;
    if (Failure failure = planBmp(file, file.size(), maxPixels, plan); failure.failed()) return failure;
    return decodeBmpPixels(plan, BmpByteSource{readFromSpan, &file}, out, rule);
}

}  // namespace colorquant
