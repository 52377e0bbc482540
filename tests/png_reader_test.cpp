// The reader's own path (the IDAT inflated by libdeflate, rows unfiltered here) gives what
// libpng gives, for every kind of PNG, with alpha composited and with alpha kept: files
// written by libpng (its filters chosen row by row where the depth allows) and by this
// program's writer (filtered indices at every depth). Interlaced files are libpng's alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include <zlib.h>

#include "image/formats/format_decoders.h"
#include "image/formats/needed_bytes.h"
#include "image/formats/png_unfilter.h"
#include "image/png_write/indexed_png.h"
#include "image/quantize/parallel_ranges.h"
#include "support/picture_writers.h"
#include "support/quantize_asked.h"

using namespace colorquant;

namespace {

struct PngKind {
    const char* name;
    int colorType;
    int bitDepth;
    bool transparency = false;  // tRNS: some palette alphas, or a transparent grey or RGB value
    bool interlaced = false;
};

const PngKind kKinds[] = {
    {"grey1", 0, 1},           {"grey2", 0, 2},
    {"grey4", 0, 4},           {"grey8", 0, 8},
    {"grey16", 0, 16},         {"grey8Transparent", 0, 8, true},
    {"grey16Transparent", 0, 16, true}, {"greyAlpha8", 4, 8},
    {"greyAlpha16", 4, 16},    {"rgb8", 2, 8},
    {"rgb16", 2, 16},          {"rgb8Transparent", 2, 8, true},
    {"rgb16Transparent", 2, 16, true}, {"rgba8", 6, 8},
    {"rgba16", 6, 16},         {"palette1", 3, 1},
    {"palette2", 3, 2},        {"palette4", 3, 4},
    {"palette8", 3, 8},        {"palette8Translucent", 3, 8, true},
    {"palette2Translucent", 3, 2, true}, {"rgba8Interlaced", 6, 8, false, true},
    {"palette4Interlaced", 3, 4, true, true}, {"grey16Interlaced", 0, 16, true, true},
};

int channelsOf(int colorType) { return colorType == 0 || colorType == 3 ? 1 : colorType == 4 ? 2 : colorType == 2 ? 3 : 4; }

// Gradients with noise on them, so that every filter wins on some rows.
PngLayout layoutOf(const PngKind& kind, int32_t width, int32_t height, unsigned seed) {
    PngLayout layout;
    layout.width = width;
    layout.height = height;
    layout.colorType = kind.colorType;
    layout.bitDepth = kind.bitDepth;
    layout.interlaced = kind.interlaced;
    const unsigned maxSample = (1u << kind.bitDepth) - 1;
    std::mt19937 random(seed);
    const int channels = channelsOf(kind.colorType);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            for (int c = 0; c < channels; ++c) {
                const unsigned smooth = (static_cast<unsigned>(x * (c + 3) + y * 5) * (maxSample / 16 + 1)) % (maxSample + 1);
                const auto noisy = static_cast<unsigned>((smooth + random() % 3) % (maxSample + 1));
                layout.samples.push_back(static_cast<uint16_t>(y % 3 == 0 ? smooth : noisy));
            }
        }
    }
    if (kind.colorType == 3) {
        for (unsigned i = 0; i <= maxSample; ++i) {
            const auto alpha = static_cast<uint8_t>(kind.transparency && i % 3 != 2 ? i * 37 % 255 : 255);
            layout.palette.push_back({static_cast<uint8_t>(i * 53 + 9), static_cast<uint8_t>(i * 101), static_cast<uint8_t>(255 - i), alpha});
        }
    } else if (kind.transparency) {
        layout.transparentColor.assign(layout.samples.begin() + channels, layout.samples.begin() + 2 * channels);
    }
    return layout;
}

// The file's first bytes, as far as the reading from disk takes them.
Bytes boundedRead(const Bytes& file) {
    const FileBytesReader read = [&file](uint64_t offset, std::span<uint8_t> out) {
        std::copy_n(file.begin() + static_cast<ptrdiff_t>(offset), out.size(), out.begin());
        return Failure{};
    };
    uint64_t needed = 0;
    if (neededFileBytes(PictureFormat::png, file.size(), read, needed).failed()) return {};
    return Bytes(file.begin(), file.begin() + static_cast<ptrdiff_t>(needed));
}

void expectSamePictures(const DecodedPicture& ours, const DecodedPicture& theirs, const std::string& what) {
    ASSERT_EQ(ours.width, theirs.width) << what;
    ASSERT_EQ(ours.height, theirs.height) << what;
    EXPECT_EQ(ours.paletted, theirs.paletted) << what;
    ASSERT_EQ(ours.pixels.size(), theirs.pixels.size()) << what;
    for (size_t i = 0; i < ours.pixels.size(); ++i) {
        const Pixel& a = ours.pixels[i];
        const Pixel& b = theirs.pixels[i];
        ASSERT_TRUE(a.red == b.red && a.green == b.green && a.blue == b.blue) << what << ", pixel " << i;
    }
    EXPECT_EQ(ours.alpha, theirs.alpha) << what;
}

class PngKinds : public ::testing::TestWithParam<PngKind> {};

TEST_P(PngKinds, OwnPathGivesWhatLibpngGives) {
    const PngKind& kind = GetParam();
    for (const auto& [width, height] : {std::pair{37, 23}, std::pair{1, 5}, std::pair{300, 4}}) {
        const Bytes png = encodePng(layoutOf(kind, width, height, static_cast<unsigned>(width)));
        for (const bool keepAlpha : {false, true}) {
            DecodeLimits limits;
            limits.keepAlpha = keepAlpha;
            const std::string what = std::to_string(width) + " x " + std::to_string(height) + (keepAlpha ? ", alpha kept" : "");
            DecodedPicture ours, theirs, chosen;
            Failure failure;
            ASSERT_FALSE((failure = decodePngThroughLibpng(png, limits, theirs)).failed()) << what;
            ASSERT_EQ(decodePlainPng(png, limits, ours), !kind.interlaced) << what;
            if (!kind.interlaced) expectSamePictures(ours, theirs, what);
            ASSERT_FALSE((failure = decodePng(png, limits, chosen)).failed()) << what;
            expectSamePictures(chosen, theirs, what + ", the reader");
            // A file read from disk holds only the bytes its decoder can need: the own path
            // must take that as well as the whole file.
            const Bytes read = boundedRead(png);
            ASSERT_LT(read.size(), png.size()) << what;
            DecodedPicture fromDisk;
            ASSERT_EQ(decodePlainPng(read, limits, fromDisk), !kind.interlaced) << what;
            if (!kind.interlaced) expectSamePictures(fromDisk, theirs, what + ", bytes read from disk");
        }
    }
}

// Rows long enough to be shared by two threads at every depth (2 kB, 16384 one-bit pixels), and
// enough of them (a million pixels): the same pixels as libpng's, on one thread and on several, with the
// pool's threads started for certain.
TEST_P(PngKinds, SameRowsOnAnyNumberOfThreads) {
    const PngKind& kind = GetParam();
    if (kind.interlaced) GTEST_SKIP() << "libpng's alone";
    const Bytes png = encodePng(layoutOf(kind, 16400, (1 << 20) / 16400 + 3, 3));
    DecodeLimits limits;
    limits.keepAlpha = true;
    DecodedPicture theirs;
    ASSERT_FALSE(decodePngThroughLibpng(png, limits, theirs).failed());
    for (const size_t threads : {size_t{1}, size_t{2}, size_t{3}}) {
        setWorkerThreads(threads);
        DecodedPicture ours;
        const bool decoded = decodePlainPng(png, limits, ours);
        setWorkerThreads(0);
        ASSERT_TRUE(decoded) << threads << " threads";
        expectSamePictures(ours, theirs, std::to_string(threads) + " threads");
    }
    // Called from inside the pool's work, the reader finds the pool taken and runs both parts
    // of the rows on its own thread, one after the other: neither may wait for the other.
    setWorkerThreads(2);
    DecodedPicture nested;
    bool decoded = false;
    forEachBlock(2, 1, 2, [&](size_t first, size_t, size_t) {
        if (first == 1) decoded = decodePlainPng(png, limits, nested);
    });
    setWorkerThreads(0);
    ASSERT_TRUE(decoded) << "inside the pool's work";
    expectSamePictures(nested, theirs, "inside the pool's work");
}

INSTANTIATE_TEST_SUITE_P(EveryKind, PngKinds, ::testing::ValuesIn(kKinds), [](const auto& test) { return std::string(test.param.name); });

// This program's writer filters indices row by row at every depth, which libpng's writer does
// not below 8 bits.
TEST(PngReaderIndexed, FilteredIndicesAtEveryDepthReadAsLibpngReadsThem) {
    for (const size_t entries : {size_t{2}, size_t{4}, size_t{16}, size_t{200}}) {
        std::vector<PaletteEntry> palette;
        for (size_t i = 0; i < entries; ++i) {
            palette.push_back(PaletteEntry{static_cast<uint8_t>(i * 13), static_cast<uint8_t>(i * 7 + 1), static_cast<uint8_t>(255 - i),
                                           static_cast<uint8_t>(i == 1 ? 90 : 255)});
        }
        const uint32_t width = 61, height = 40;
        std::vector<uint8_t> indices(size_t{width} * height);
        for (size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<uint8_t>((i % width / 7 + i / width / 5) % entries);
        std::vector<uint8_t> png;
        const Failure encoded = indexedPngBytes(IndexedRows{width, height, palette, indices}, filteredPngSettings(), png);
        ASSERT_FALSE(encoded.failed());
        for (const bool keepAlpha : {false, true}) {
            DecodeLimits limits;
            limits.keepAlpha = keepAlpha;
            DecodedPicture ours, theirs;
            Failure failure;
            ASSERT_FALSE((failure = decodePngThroughLibpng(png, limits, theirs)).failed());
            ASSERT_TRUE(decodePlainPng(png, limits, ours)) << entries << " entries";
            expectSamePictures(ours, theirs, std::to_string(entries) + " entries");
        }
    }
}

// A chunk whose type is not four letters: libpng refuses the file, and so must the own path,
// or a file would load whole from memory that its bounded reading from disk refuses (the
// fuzzer's find: an ancillary "t*NS").
TEST(PngReaderChunks, ATypeThatIsNotFourLettersIsLeftToLibpng) {
    std::vector<PaletteEntry> palette = {{0, 0, 0, 255}, {255, 0, 0, 128}, {0, 255, 0, 255}};
    std::vector<uint8_t> indices(6 * 5, 1);
    std::vector<uint8_t> png;
    const Failure encoded = indexedPngBytes(IndexedRows{6, 5, palette, indices}, filteredPngSettings(), png);
    ASSERT_FALSE(encoded.failed());
    DecodeLimits limits;
    DecodedPicture ours;
    ASSERT_TRUE(decodePlainPng(png, limits, ours));
    // An ancillary chunk of a bad name before the rows, its CRC right for what it holds.
    const std::vector<uint8_t> chunk = {0, 0, 0, 1, 't', '*', 'N', 'S', 7, 0, 0, 0, 0};
    std::vector<uint8_t> bad(png.begin(), png.begin() + 33);
    bad.insert(bad.end(), chunk.begin(), chunk.end());
    bad.insert(bad.end(), png.begin() + 33, png.end());
    EXPECT_FALSE(decodePlainPng(bad, limits, ours));
    DecodedPicture theirs;
    Failure failure;
    EXPECT_TRUE((failure = decodePngThroughLibpng(bad, limits, theirs)).failed());
}

// PNG's filters as the format defines them, a byte at a time.
std::vector<uint8_t> unfilteredAsSpecified(const std::vector<uint8_t>& stored, size_t rows, size_t rowBytes, size_t pixelBytes) {
    std::vector<uint8_t> out(rows * rowBytes);
    for (size_t y = 0; y < rows; ++y) {
        const uint8_t filter = stored[y * (rowBytes + 1)];
        for (size_t i = 0; i < rowBytes; ++i) {
            const int a = i >= pixelBytes ? out[y * rowBytes + i - pixelBytes] : 0;
            const int b = y > 0 ? out[(y - 1) * rowBytes + i] : 0;
            const int c = y > 0 && i >= pixelBytes ? out[(y - 1) * rowBytes + i - pixelBytes] : 0;
            const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
            const int predicted[] = {0, a, b, (a + b) / 2, pa <= pb && pa <= pc ? a : pb <= pc ? b : c};
            out[y * rowBytes + i] = static_cast<uint8_t>(stored[y * (rowBytes + 1) + 1 + i] + predicted[filter]);
        }
    }
    return out;
}

// Rows unfiltered in place and into rows of their own, whole and split in two at every pixel
// (as two threads share them, the left part first), in bands of any height: every run of Paeth
// rows side by side, every filter after every other, every pixel size, with AVX2, SSE4.1 and
// SSE2 alone.
TEST(PngUnfilter, GivesWhatTheSpecificationGivesHoweverTheRowsAreCut) {
    std::mt19937 random(7);
    // Runs of Paeth rows of 1 to 5, 9 and 13, and each filter before and after each other.
    const std::vector<uint8_t> filterRows = {4, 0, 4, 4, 1, 4, 4, 4, 2, 4, 4, 4, 4, 3, 4, 4, 4, 4, 4, 0, 1, 2, 3, 0, 2, 1, 3,
                                             2, 0, 3, 1, 4, 4, 4, 4, 4, 4, 4, 4, 4, 1, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4};
    for (const size_t pixelBytes : {size_t{1}, size_t{2}, size_t{3}, size_t{4}, size_t{6}, size_t{8}}) {
        const size_t width = 9, rowBytes = width * pixelBytes, rows = filterRows.size();
        std::vector<uint8_t> stored(rows * (rowBytes + 1));
        for (size_t y = 0; y < rows; ++y) {
            stored[y * (rowBytes + 1)] = filterRows[y];
            // Small steps on smooth rows and wild ones elsewhere: Paeth picks each neighbour.
            for (size_t i = 0; i < rowBytes; ++i) {
                stored[y * (rowBytes + 1) + 1 + i] = static_cast<uint8_t>(y % 2 == 0 ? random() % 5 : random());
            }
        }
        const std::vector<uint8_t> expected = unfilteredAsSpecified(stored, rows, rowBytes, pixelBytes);
        for (const auto unfilter : {unfilterPngRows, unfilterPngRowsSse41, unfilterPngRowsSse2})
        for (const bool inPlace : {true, false}) {
            for (const size_t split : {size_t{0}, size_t{1}, size_t{4}, width - 1}) {
                for (const size_t band : {size_t{1}, size_t{5}, size_t{16}, rows}) {
                    std::vector<uint8_t> work = stored, own(rows * rowBytes);
                    const auto outRow = [&](size_t y) { return inPlace ? work.data() + y * (rowBytes + 1) + 1 : own.data() + y * rowBytes; };
                    const ptrdiff_t outStride = inPlace ? static_cast<ptrdiff_t>(rowBytes + 1) : static_cast<ptrdiff_t>(rowBytes);
                    std::vector<uint8_t> filters(filterRows);
                    for (size_t y = 0; y < rows; y += band) {
                        const PngRowBlock block{filters.data() + y, work.data() + y * (rowBytes + 1) + 1,
                                                static_cast<ptrdiff_t>(rowBytes + 1), y == 0 ? nullptr : outRow(y - 1),
                                                outRow(y), outStride, std::min(band, rows - y)};
                        unfilter(block, 0, split * pixelBytes, pixelBytes);
                        unfilter(block, split * pixelBytes, rowBytes, pixelBytes);
                    }
                    for (size_t y = 0; y < rows; ++y) {
                        ASSERT_TRUE(std::equal(outRow(y), outRow(y) + rowBytes, expected.begin() + static_cast<ptrdiff_t>(y * rowBytes)))
                            << pixelBytes << " bytes a pixel, row " << y << " (filter " << int{filterRows[y]} << "), split at "
                            << split << ", bands of " << band << (inPlace ? ", in place" : "")
                            << (unfilter == unfilterPngRowsSse2 ? ", SSE2" : unfilter == unfilterPngRowsSse41 ? ", SSE4.1" : "");
                    }
                }
            }
        }
    }
}

// The file with its rows in IDAT chunks of at most pieceBytes each, their CRCs right.
Bytes inSmallDataChunks(const Bytes& png, size_t pieceBytes) {
    const auto bigEndian = [](const uint8_t* p) { return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]; };
    const auto append32 = [](Bytes& out, uint32_t value) {
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
    };
    Bytes head(png.begin(), png.begin() + 8), data, tail;
    for (size_t at = 8; at + 12 <= png.size();) {
        const size_t length = bigEndian(png.data() + at);
        const bool isData = std::equal(png.begin() + static_cast<ptrdiff_t>(at + 4), png.begin() + static_cast<ptrdiff_t>(at + 8), "IDAT");
        Bytes& into = isData ? data : data.empty() ? head : tail;
        if (isData) {
            into.insert(into.end(), png.begin() + static_cast<ptrdiff_t>(at + 8), png.begin() + static_cast<ptrdiff_t>(at + 8 + length));
        } else {
            into.insert(into.end(), png.begin() + static_cast<ptrdiff_t>(at), png.begin() + static_cast<ptrdiff_t>(at + 12 + length));
        }
        at += length + 12;
    }
    Bytes out = head;
    for (size_t at = 0; at < data.size(); at += pieceBytes) {
        const size_t length = std::min(pieceBytes, data.size() - at);
        append32(out, static_cast<uint32_t>(length));
        const size_t typeAt = out.size();
        out.insert(out.end(), {'I', 'D', 'A', 'T'});
        out.insert(out.end(), data.begin() + static_cast<ptrdiff_t>(at), data.begin() + static_cast<ptrdiff_t>(at + length));
        append32(out, static_cast<uint32_t>(crc32(0, out.data() + typeAt, static_cast<uInt>(length + 4))));
    }
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

// The reading from disk lets the reader join the chunks of data where they lie: the same
// pixels as from a copy, and a file that the own path gives up on (its data damaged, its
// chunks' CRCs right) is put back byte for byte, so that libpng gives the same reason.
TEST(PngReaderInPlace, JoinsTheDataChunksWhereTheyLieAndPutsBackAFileItGivesUpOn) {
    const Bytes whole = encodePng(layoutOf(PngKind{"rgb8", 2, 8}, 300, 40, 5));
    const Bytes png = inSmallDataChunks(whole, 97);
    DecodeLimits limits;
    DecodedPicture fromCopy, inPlace;
    ASSERT_FALSE(decodePng(png, limits, fromCopy).failed());
    Bytes writable = png;
    ASSERT_TRUE(decodePlainPngInPlace(writable, limits, inPlace));
    expectSamePictures(inPlace, fromCopy, "joined in place");

    // The last bytes of the stream are its Adler-32: one changed fails only the inflate.
    Bytes damaged = png;
    const size_t lastData = damaged.size() - 12 - 4 - 1;
    damaged[lastData] ^= 0x40;
    const size_t lastChunk = [&] {
        size_t at = 8, found = 8;
        while (at + 12 <= damaged.size()) {
            found = std::equal(damaged.begin() + static_cast<ptrdiff_t>(at + 4), damaged.begin() + static_cast<ptrdiff_t>(at + 8), "IDAT") ? at : found;
            at += (size_t{damaged[at]} << 24 | size_t{damaged[at + 1]} << 16 | size_t{damaged[at + 2]} << 8 | damaged[at + 3]) + 12;
        }
        return found;
    }();
    const size_t length = lastData + 1 + 4 - lastChunk - 12;
    const auto crc = static_cast<uint32_t>(crc32(0, damaged.data() + lastChunk + 4, static_cast<uInt>(length + 4)));
    for (int i = 0; i < 4; ++i) damaged[lastChunk + 8 + length + static_cast<size_t>(i)] = static_cast<uint8_t>(crc >> (24 - 8 * i));
    writable = damaged;
    DecodedPicture untouched;
    EXPECT_FALSE(decodePlainPngInPlace(writable, limits, untouched));
    EXPECT_EQ(writable, damaged);
    DecodedPicture a, b;
    const Failure copied = decodePng(damaged, limits, a);
    writable = damaged;
    const Failure joined = decodePngInPlace(writable, limits, b);
    EXPECT_EQ(joined.kind, copied.kind);
    EXPECT_EQ(joined.detail, copied.detail);
}

// An icon of 16-bit alpha whose opaque cloth is edged with alphas of 65,280 to 65,535 (opaque to
// every reader that keeps the high byte, Pillow's and pngquant's among them) and whose ground has
// alphas below 256 (transparent to them): read and quantized, those pixels stay opaque and
// transparent, at every count, dithered or not. Rounded to the nearest 8-bit value, the edge
// read as 254 and went to partly transparent entries.
TEST(PngReaderAlpha, SixteenBitAlphaAtTheEndsStaysOpaqueAndTransparentThroughTheQuantizer) {
    PngLayout layout;
    layout.width = 40;
    layout.height = 32;
    layout.colorType = 6;
    layout.bitDepth = 16;
    std::vector<uint16_t> alpha16;
    for (int32_t y = 0; y < layout.height; ++y) {
        for (int32_t x = 0; x < layout.width; ++x) {
            const int32_t edge = std::min({x - 4, 35 - x, y - 4, 27 - y});
            const auto alpha = static_cast<uint16_t>(edge < 0   ? (x * 37 + y * 11) % 256
                                                     : edge == 0 ? 20000 + (x * 977 + y * 313) % 40000
                                                     : edge < 4  ? 0xFF00 + (x * 7 + y * 13) % 127
                                                                 : 0xFFFF);
            const uint16_t samples[] = {static_cast<uint16_t>(30000 + 700 * x), static_cast<uint16_t>(9000 + 1500 * y),
                                        static_cast<uint16_t>(60000 - 900 * x), alpha};
            layout.samples.insert(layout.samples.end(), std::begin(samples), std::end(samples));
            alpha16.push_back(alpha);
        }
    }
    DecodeLimits limits;
    limits.keepAlpha = true;
    DecodedPicture picture;
    ASSERT_FALSE(decodePng(encodePng(layout), limits, picture).failed());
    ASSERT_EQ(picture.alpha.size(), picture.pixels.size());
    std::vector<uint8_t> rgba;
    std::vector<uint16_t> alphaOfPixel(picture.pixels.size());
    for (size_t i = 0; i < picture.pixels.size(); ++i) {
        const Pixel& p = picture.pixels[i];
        rgba.insert(rgba.end(), {p.red, p.green, p.blue, picture.alpha[i]});
        // pixels run bottom row first
        const size_t y = static_cast<size_t>(layout.height) - 1 - i / static_cast<size_t>(layout.width);
        alphaOfPixel[i] = alpha16[y * static_cast<size_t>(layout.width) + i % static_cast<size_t>(layout.width)];
    }
    for (const int colors : {16, 64, 256}) {
        for (const bool dither : {false, true}) {
            SCOPED_TRACE(std::to_string(colors) + (dither ? " colors, dithered" : " colors"));
            Result result;
            ASSERT_EQ(quantizeAsked(ImageRows::rgba(rgba.data(), layout.width, layout.height), colors, dither, 1.0f, result),
                      Error::none);
            size_t seeThrough = 0, visible = 0;
            for (size_t i = 0; i < alphaOfPixel.size(); ++i) {
                const uint8_t shown = result.palette[result.indices[i]].a;
                if (alphaOfPixel[i] >= 0xFF00 && shown != 255) ++seeThrough;
                if (alphaOfPixel[i] < 0x100 && shown != 0) ++visible;
            }
            EXPECT_EQ(seeThrough, 0u);
            EXPECT_EQ(visible, 0u);
        }
    }
}
}  // namespace
