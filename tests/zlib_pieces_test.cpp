// A buffer compressed in pieces is one zlib stream that zlib itself inflates back, whatever the
// data makes of each piece's end (stored blocks of noise, long runs, an end on a byte boundary
// or a bit short of one); and a picture large enough to be cut into pieces comes out in the
// same bytes on one thread as on many, which libpng reads back pixel for pixel.
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>

#include "image/formats/over_white.h"
#include "image/formats/picture_formats.h"
#include "image/png_write/indexed_png.h"
#include "image/png_write/zlib_pieces.h"
#include "image/quantize/parallel_ranges.h"

using namespace colorquant;

namespace {

std::vector<uint8_t> inflated(const std::vector<uint8_t>& stream, size_t expected) {
    std::vector<uint8_t> out(expected + 1);
    uLongf size = static_cast<uLongf>(out.size());
    EXPECT_EQ(uncompress(out.data(), &size, stream.data(), static_cast<uLong>(stream.size())), Z_OK);
    out.resize(size);
    return out;
}

// Bytes of a few kinds in stretches of varying length, so that pieces end in every way.
std::vector<uint8_t> mixedBytes(size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(size);
    for (size_t at = 0; at < size;) {
        const size_t run = std::min<size_t>(size - at, 1 + random() % 200000);
        const auto kind = random() % 3;
        for (size_t i = 0; i < run; ++i) {
            bytes[at + i] = kind == 0 ? static_cast<uint8_t>(random()) : kind == 1 ? uint8_t{7} : static_cast<uint8_t>(random() % 4);
        }
        at += run;
    }
    return bytes;
}

TEST(ZlibPieces, ZlibInflatesTheJoinedStreamBack) {
    const size_t sizes[] = {0, 1, kZlibPieceBytes, kZlibPieceBytes + 1, 3 * kZlibPieceBytes + 12345};
    // Level 0 here: zlib's run lengths.
    for (const int level : {0, 1, 6, 12}) {
        for (unsigned seed = 1; seed <= 4; ++seed) {
            for (const size_t size : sizes) {
                if (level == 12 && size > kZlibPieceBytes + 1) continue;  // the slowest level costs seconds here
                const std::vector<uint8_t> data = mixedBytes(size, seed);
                std::vector<uint8_t> stream{0xAB};  // appended to what is there
                appendZlibStream(data, level == 0 ? 9 : level, level == 0, stream);
                ASSERT_EQ(stream[0], 0xAB);
                stream.erase(stream.begin());
                EXPECT_EQ(inflated(stream, size), data) << "level " << level << ", seed " << seed << ", " << size << " bytes";
            }
        }
    }
}

TEST(ZlibPieces, NoiseAndEmptinessEachFillWholePieces) {
    std::mt19937 random(9);
    std::vector<uint8_t> noise(2 * kZlibPieceBytes + 77);
    for (uint8_t& byte : noise) byte = static_cast<uint8_t>(random());
    const std::vector<uint8_t> zeros(3 * kZlibPieceBytes, 0);
    for (const std::vector<uint8_t>* data : {static_cast<const std::vector<uint8_t>*>(&noise), &zeros}) {
        std::vector<uint8_t> stream;
        appendZlibStream(*data, 6, false, stream);
        EXPECT_EQ(inflated(stream, data->size()), *data);
    }
}

TEST(ZlibPieces, CombinedAdlerIsTheWholeBuffers) {
    const std::vector<uint8_t> data = mixedBytes(300000, 3);
    for (const size_t cut : {size_t{0}, size_t{1}, size_t{65521}, size_t{200000}, data.size()}) {
        const uLong first = adler32(adler32(0, nullptr, 0), data.data(), static_cast<uInt>(cut));
        const uLong second = adler32(adler32(0, nullptr, 0), data.data() + cut, static_cast<uInt>(data.size() - cut));
        const uLong whole = adler32(adler32(0, nullptr, 0), data.data(), static_cast<uInt>(data.size()));
        EXPECT_EQ(combinedAdler32(static_cast<uint32_t>(first), static_cast<uint32_t>(second), data.size() - cut), whole)
            << cut;
    }
}

TEST(IndexedPngThreads, EveryThreadCountWritesTheSameBytes) {
    // 2600 x 2000 indices: three pieces and more, and bands of rows filtered on every thread.
    const uint32_t width = 2600, height = 2000;
    std::vector<PaletteEntry> palette;
    for (unsigned i = 0; i < 200; ++i) {
        palette.push_back(PaletteEntry{static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 7),
                                       static_cast<uint8_t>(i < 20 ? i * 12 : 255)});
    }
    std::mt19937 random(4);
    std::vector<uint8_t> indices(size_t{width} * height);
    for (size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<uint8_t>((i / 97 + random() % 3) % 200);
    const IndexedRows picture{width, height, palette, indices};
    PngSettings runLengths = filteredPngSettings();
    runLengths.runLengths = true;
    for (const PngSettings& settings : {unfilteredPngSettings(), filteredPngSettings(), runLengths}) {
        std::vector<std::vector<uint8_t>> files;
        for (const size_t threads : {size_t{1}, size_t{2}, size_t{3}, size_t{8}}) {
            const ThreadCap cap(threads);
            std::vector<uint8_t> png;
            const Failure encoded = indexedPngBytes(picture, settings, png);
            ASSERT_FALSE(encoded.failed()) << describeFailure(encoded);
            files.push_back(std::move(png));
        }
        for (size_t i = 1; i < files.size(); ++i) EXPECT_EQ(files[i], files[0]) << "thread count " << i;
        DecodedPicture decoded;
        Failure failure;
        ASSERT_FALSE((failure = decodePictureFormat(PictureFormat::png, files[0], DecodeLimits{}, decoded)).failed());
        ASSERT_EQ(decoded.width, static_cast<int32_t>(width));
        for (uint32_t y = 0; y < height; ++y) {
            for (uint32_t x = 0; x < width; ++x) {
                const PaletteEntry& color = palette[indices[size_t{y} * width + x]];
                // Decoded rows are stored bottom row first.
                const Pixel shown = decoded.pixels[size_t{height - 1 - y} * width + x];
                const Pixel expected = overWhite(color.r, color.g, color.b, color.a);
                ASSERT_TRUE(shown.red == expected.red && shown.green == expected.green && shown.blue == expected.blue)
                    << x << "," << y;
            }
        }
    }
}

}  // namespace
