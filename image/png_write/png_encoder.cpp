/*
 * Builds a PNG in three steps, each finished before the next: filter all rows into one buffer,
 * compress that into a zlib stream, then cut the stream into IDAT chunks between the header and
 * the end chunk. encodePng checks the sides and turns a failed allocation into a Failure, while
 * encodeWhole does the work. The file grows in a local vector and moves into the caller's only at
 * the end, so an allocation that fails on the way leaves the caller's bytes as they were.
 */
#include "image/png_write/png_encoder.h"

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <new>

#include "image/png_write/row_filters.h"
#include "image/png_write/zlib_pieces.h"
#include "image/quantize/parallel_ranges.h"

namespace colorquant {

namespace {

constexpr uint32_t kLargestSide = 0x7FFFFFFF;
// Each IDAT costs 12 bytes; a decoder that reads chunk by chunk holds one at a time.
constexpr size_t kIdatBytes = size_t{1} << 20;
// Rows are filtered in bands of at least this many bytes, a band a task.
constexpr size_t kFilterBandBytes = size_t{1} << 18;
// Also the number of scratch sets, so worker numbers must stay below it.
constexpr size_t kMaxFilterWorkers = 64;

unsigned channelsOf(int colorType) {
    switch (colorType) {
        case 2: return 3;
        case 4: return 2;
        case 6: return 4;
        // Grey and palette pictures: one sample or index a pixel.
        default: return 1;
    }
}

void appendBigEndian32(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

// The array type counts the literal's closing zero, which is not copied. data must not point into
// out, which may reallocate while growing.
void appendChunk(std::vector<uint8_t>& out, const char (&type)[5], std::span<const uint8_t> data) {
    appendBigEndian32(out, static_cast<uint32_t>(data.size()));
    const size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    // The checksum covers type and data but not the length, hence typeAt; an offset stays valid
    // when out reallocates, where a pointer would not.
    appendBigEndian32(out, libdeflate_crc32(0, out.data() + typeAt, out.size() - typeAt));
}

// Every row filtered, each behind its filter's type byte, as the zlib stream holds them.
std::vector<uint8_t> filteredRows(const PngFileLayout& layout, RowFilters filters, const PngRowSource& rows,
                                  size_t rowBytes, size_t pixelBytes) {
    std::vector<uint8_t> filtered(size_t{layout.height} * (rowBytes + 1));
    // Rows of 3000 bytes go 87 to a band (262144 / 3001); a row longer than a band still gets one
    // of its own.
    const size_t bandRows = std::max<size_t>(1, kFilterBandBytes / (rowBytes + 1));
    struct Scratch {
        std::vector<uint8_t> current, previous, trial;
    };
    std::vector<Scratch> scratch(kMaxFilterWorkers);
    // Bands write to separate stretches of filtered, each found from y alone, so they need no lock
    // and may finish in any order.
    forEachBlock(layout.height, bandRows, kMaxFilterWorkers, [&](size_t first, size_t last, size_t worker) {
        Scratch& own = scratch[worker];
        own.current.resize(rowBytes);
        own.previous.resize(rowBytes);
        own.trial.resize(rowBytes + 1);
        // Filters predict from the unfiltered row above, so a band fetches the row before its
        // first one itself instead of waiting for the band that owns it. Only the picture's top
        // row has none.
        const uint8_t* previous = first == 0 ? nullptr : rows.row(static_cast<uint32_t>(first - 1), own.previous.data());
        for (size_t y = first; y < last; ++y) {
            const uint8_t* row = rows.row(static_cast<uint32_t>(y), own.current.data());
            uint8_t* out = filtered.data() + y * (rowBytes + 1);
            if (filters == RowFilters::adaptive) {
                filterRowAdaptively(row, previous, rowBytes, pixelBytes, out, own.trial.data());
            } else {
                filterRowAs(0, row, previous, rowBytes, pixelBytes, out);
            }
            // A row handed over in scratch is kept as the one above the next.
            if (row == own.current.data()) {
                // Swapping exchanges the buffers without copying: the next row overwrites the
                // older one, while previous still points at the row just filtered.
                own.current.swap(own.previous);
                previous = own.previous.data();
            } else {
                // The source's own memory is referred to, not copied, so it must stay unchanged
                // until the next row is filtered.
                previous = row;
            }
        }
    });
    return filtered;
}

// The checked layout's file into out.
void encodeWhole(const PngFileLayout& layout, const PngSettings& settings, const PngRowSource& rows,
                 std::vector<uint8_t>& out) {
    const uint64_t rowBits = uint64_t{layout.width} * channelsOf(layout.colorType) * static_cast<unsigned>(layout.bitDepth);
    // Rounded up to whole bytes: 5 pixels of 4 bits are 20 bits, stored in 3 bytes.
    const size_t rowBytes = static_cast<size_t>((rowBits + 7) / 8);
    // How far back the filters look for the left neighbour: 4 bytes for 8-bit RGBA, and 1 where
    // several pixels share a byte.
    const size_t pixelBytes = std::max<size_t>(1, channelsOf(layout.colorType) * static_cast<unsigned>(layout.bitDepth) / 8);

    std::vector<uint8_t> stream;
    {
        // The enclosing braces free the filtered rows, about as large as the raw picture, before
        // the file is assembled.
        const std::vector<uint8_t> filtered = filteredRows(layout, settings.filters, rows, rowBytes, pixelBytes);
        appendZlibStream(filtered, settings.deflateLevel, settings.runLengths, stream);
    }

    std::vector<uint8_t> file{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // Saves reallocations while chunks are appended; the result does not depend on it.
    file.reserve(stream.size() + stream.size() / kIdatBytes * 12 + 3 * 256 + 256 + 64);
    std::vector<uint8_t> header;
    appendBigEndian32(header, layout.width);
    appendBigEndian32(header, layout.height);
    // Bit depth, color type, deflate, filter method 0, no interlacing.
    for (const int byte : {layout.bitDepth, layout.colorType, 0, 0, 0}) header.push_back(static_cast<uint8_t>(byte));
    appendChunk(file, "IHDR", header);
    if (layout.colorType == kPngPalette) {
        std::vector<uint8_t> colors, alphas;
        for (const PaletteEntry& entry : layout.palette) {
            colors.insert(colors.end(), {entry.r, entry.g, entry.b});
            alphas.push_back(entry.a);
        }
        appendChunk(file, "PLTE", colors);
        if (layout.translucentCount > 0) {
            // Entries past the end of tRNS count as opaque, so this relies on the palette holding
            // its translucent entries first, as orderPalette stores them.
            appendChunk(file, "tRNS", std::span<const uint8_t>(alphas).first(layout.translucentCount));
        }
    }
    // A stream of 2.5 MiB becomes two full chunks and one of half a MiB; readers join them again,
    // so cuts may fall anywhere.
    for (size_t at = 0; at < stream.size(); at += kIdatBytes) {
        appendChunk(file, "IDAT", std::span<const uint8_t>(stream).subspan(at, std::min(kIdatBytes, stream.size() - at)));
    }
    appendChunk(file, "IEND", {});
    out = std::move(file);
}

}  // namespace

Failure encodePng(const PngFileLayout& layout, const PngSettings& settings, const PngRowSource& rows,
                  std::vector<uint8_t>& out) {
    if (layout.width == 0 || layout.height == 0 || layout.width > kLargestSide || layout.height > kLargestSide) {
        return Failure::notEncoded("PNG", "a PNG's sides are 1 to 2147483647 pixels");
    }
    // The filtered rows, the compressed stream and the file take memory; running out ends here.
    try {
        encodeWhole(layout, settings, rows, out);
    } catch (const std::bad_alloc&) {
        return Failure::outOfMemory("PNG");
    }
    return {};
}

}  // namespace colorquant
