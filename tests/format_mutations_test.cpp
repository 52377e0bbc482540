// Every library-read format cut at every length and with every byte flipped, straight through
// the decoder: each result is a consistent picture or a failure that leaves the output alone
// (under the sanitizers in CI, memory faults show too). Cuts fail, unless all that is missing is
// an end marker the pixels do not need.
#include <gtest/gtest.h>

#include <string>

#include "image/formats/picture_formats.h"
#include "support/format_fixtures.h"

using namespace colorquant;

namespace {

struct MutatedFile {
    const char* name;
    Bytes bytes;
    size_t endMarker;  // bytes at the end that a file may lack and still load
};

std::vector<MutatedFile> smallFiles() {
    std::vector<Rgba8> pixels;
    for (int i = 0; i < 7 * 5; ++i) pixels.push_back({static_cast<uint8_t>(i * 7), static_cast<uint8_t>(i * 13), 90, static_cast<uint8_t>(i * 40)});
    std::vector<uint8_t> rgb;
    std::vector<uint16_t> rgba16;
    for (const Rgba8& p : pixels) {
        rgb.insert(rgb.end(), {p.red, p.green, p.blue});
        for (const uint8_t v : {p.red, p.green, p.blue, p.alpha}) rgba16.push_back(static_cast<uint16_t>(v * 257));
    }
    GifFrame frame{.width = 7, .height = 5, .interlaced = true, .transparentIndex = 2};
    for (int i = 0; i < 35; ++i) frame.indices.push_back(static_cast<uint8_t>(i % 4));
    return {
        {"interlaced rgba16.png", encodePng({.width = 7, .height = 5, .colorType = 6, .bitDepth = 16, .interlaced = true, .samples = rgba16}), 12},
        {"progressive.jpg", encodeJpeg({.width = 7, .height = 5, .progressive = true, .samples = rgb, .app1 = exifWithOrientation(6)}), 2},
        {"baseline.jpg", encodeJpeg({.width = 7, .height = 5, .samples = rgb}), 2},
        {"lossless.webp", encodeWebp(7, 5, pixels, true, true), 0},
        {"lossy.webp", encodeWebp(7, 5, pixels, false, true), 0},
        {"animation.webp", encodeAnimatedWebp(7, 5, {pixels, pixels}), 0},
        {"interlaced.gif", encodeGif({.screenWidth = 8, .screenHeight = 6, .colors = {{0, 0, 0}, {9, 9, 9}, {90, 0, 0}, {0, 0, 90}}, .frames = {frame}}), 1},
        {"lzw.tif", encodeTiff({.width = 7, .height = 5, .compression = 5, .orientation = 5, .rowsPerStrip = 2, .samples = rgb}), 0},
    };
}

// A successful decode gives width x height pixels; a failed one leaves out as it was.
bool decodesSanely(std::span<const uint8_t> bytes, bool& ok) {
    DecodedPicture out;
    out.width = 1;
    out.height = 1;
    out.pixels.assign(1, Pixel(1, 2, 3));
    Failure failure = decodePictureFormat(sniffPictureFormat(bytes), bytes, DecodeLimits{.maxPixels = 1 << 16}, out);
    ok = !failure.failed();
    if (ok) return out.width > 0 && out.height > 0 && out.pixels.size() == size_t(out.width) * size_t(out.height);
    return out.width == 1 && out.height == 1 && out.pixels.size() == 1 && failure.kind != FailureKind::none;
}

TEST(FormatMutations, EveryCutFailsUnlessOnlyTheEndMarkerIsMissing) {
    for (const MutatedFile& file : smallFiles()) {
        SCOPED_TRACE(file.name);
        const std::span<const uint8_t> whole(file.bytes);
        bool ok = false;
        ASSERT_TRUE(decodesSanely(whole, ok));
        ASSERT_TRUE(ok);
        // From 12 bytes on, where every signature is whole (shorter files go to the BMP reader).
        for (size_t length = 12; length < file.bytes.size(); ++length) {
            EXPECT_TRUE(decodesSanely(whole.first(length), ok)) << length;
            if (length < file.bytes.size() - file.endMarker) {
                EXPECT_FALSE(ok) << "cut to " << length << " bytes";
            }
        }
    }
}

TEST(FormatMutations, EveryFlippedByteGivesAPictureOrAFailure) {
    for (const MutatedFile& file : smallFiles()) {
        SCOPED_TRACE(file.name);
        Bytes bytes = file.bytes;
        for (size_t at = 0; at < bytes.size(); ++at) {
            for (const uint8_t flip : {uint8_t{0xFF}, uint8_t{0x01}, uint8_t{0x80}}) {
                bytes[at] ^= flip;
                bool ok = false;
                EXPECT_TRUE(decodesSanely(bytes, ok)) << "byte " << at << " ^ " << int{flip};
                bytes[at] ^= flip;
            }
        }
    }
}

}  // namespace
