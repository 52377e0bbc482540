// readPicture keeps what the file says of transparency: RGBA exactly where a file stores alpha
// that is not 255 throughout, RGB otherwise, top row first; failures give the loaders' reasons.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "colorquant/picture_file.h"
#include "support/bmp_bytes.h"
#include "support/picture_writers.h"
#include "support/temp_folder.h"

using namespace colorquant;

namespace colorquant {
// GoogleTest finds this through the namespace of its argument, so it has to stand in colorquant
// and not in the unnamed namespace below. The int conversions print the channels as numbers;
// streamed as they are, they would come out as characters.
void PrintTo(const Rgba8& p, std::ostream* os) {
    *os << "rgba(" << int{p.red} << "," << int{p.green} << "," << int{p.blue} << "," << int{p.alpha} << ")";
}
}  // namespace colorquant

namespace {

// The sizes are tied to the helpers below. All 45 pixels must fit a palette of 256 entries, and
// nine columns give each kind of alpha three columns. With more than six rows, the alpha 40 + y *
// 37 would pass 255 and wrap.
constexpr int32_t kWidth = 9;
constexpr int32_t kHeight = 5;

// Opaque, transparent and partly transparent columns, colors differing everywhere.
std::vector<Rgba8> stripedPicture() {
    std::vector<Rgba8> pixels;
    for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
            // Red depends on the column alone, while green and blue also move with the row, so a
            // swapped row, column or channel shows. At x = 4, y = 2 the channels are 116, 212 and
            // 308 % 256 = 52.
            const auto v = [&](int ch) { return static_cast<uint8_t>((x * 29 + y * 13 * ch + ch * 70) % 256); };
            // Every third column runs through 40, 77, 114, 151 and 188 from top to bottom. The
            // lowest of these, 40, sets the tolerance of the premultiplied case, so change the two
            // together.
            const int alpha = x % 3 == 0 ? 255 : x % 3 == 1 ? 0 : 40 + y * 37;
            pixels.push_back({v(0), v(1), v(2), static_cast<uint8_t>(alpha)});
        }
    }
    return pixels;
}

std::vector<Rgba8> withAlpha(std::vector<Rgba8> pixels, uint8_t alpha) {
    for (Rgba8& p : pixels) p.alpha = alpha;
    return pixels;
}

std::vector<Rgba8> opaque(std::vector<Rgba8> pixels) { return withAlpha(std::move(pixels), 255); }

Bytes rgbaPng(const std::vector<Rgba8>& pixels, int bitDepth) {
    PngLayout layout{.width = kWidth, .height = kHeight, .colorType = 6, .bitDepth = bitDepth};
    for (const Rgba8& p : pixels) {
        for (const uint8_t v : {p.red, p.green, p.blue, p.alpha}) {
            // Multiplying by 257 repeats the byte in both halves of the 16-bit sample: 200 becomes
            // 51400, or 0xC8C8, and 255 becomes 65535. Reducing it to 8 bits gives the first value
            // back exactly, so this case needs no tolerance.
            layout.samples.push_back(static_cast<uint16_t>(bitDepth == 16 ? v * 257 : v));
        }
    }
    return encodePng(layout);
}

// Each pixel its own palette entry, alpha in tRNS.
Bytes palettePng(const std::vector<Rgba8>& pixels) {
    PngLayout layout{.width = kWidth, .height = kHeight, .colorType = 3, .bitDepth = 8, .palette = pixels};
    for (size_t i = 0; i < pixels.size(); ++i) layout.samples.push_back(static_cast<uint16_t>(i));
    return encodePng(layout);
}

Bytes rgbaTiff(const std::vector<Rgba8>& pixels, int extraSample, uint16_t orientation) {
    TiffLayout layout{.width = kWidth, .height = kHeight, .samplesPerPixel = 4, .compression = 8,
                      .extraSample = extraSample, .orientation = orientation};
    for (const Rgba8& p : pixels) {
        // Premultiplied samples hold color times coverage.
        const auto stored = [&](uint8_t v) {
            // Adding 127 rounds to nearest. A color of 200 under alpha 40 is stored as (8000 +
            // 127) / 255 = 31, and dividing the coverage out again gives about 198: the loss that
            // the tolerance allows for. Alpha itself is stored unchanged.
            return extraSample == 1 ? static_cast<uint8_t>((v * p.alpha + 127) / 255) : v;
        };
        for (const uint8_t v : {stored(p.red), stored(p.green), stored(p.blue), p.alpha}) layout.samples.push_back(v);
    }
    return encodeTiff(layout);
}

// A GIF of 8 colors whose frame leaves a border of the screen uncovered; index 5 transparent.
struct GifPicture {
    Bytes file;
    std::vector<Rgba8> expected;
};
// Returns the encoded file together with the whole screen it should decode to, both built from the
// same colors and indices so that they cannot drift apart.
GifPicture framedGif() {
    GifLayout layout{.screenWidth = kWidth, .screenHeight = kHeight};
    for (int i = 0; i < 8; ++i) {
        layout.colors.push_back({static_cast<uint8_t>(i * 30), static_cast<uint8_t>(200 - i * 20), static_cast<uint8_t>(i * 7)});
    }
    GifFrame frame{.left = 1, .top = 1, .width = kWidth - 1, .height = kHeight - 1, .transparentIndex = 5};
    // Steps of 3 modulo 8 visit all eight colors: 0, 3, 6, 1, 4, 7, 2, 5. The frame is eight wide,
    // so each of its rows repeats this order and the transparent index 5 falls in its last column.
    for (int32_t i = 0; i < frame.width * frame.height; ++i) frame.indices.push_back(static_cast<uint8_t>(i * 3 % 8));
    layout.frames = {frame};
    // The expected screen starts out wholly transparent. The loops below overwrite just what the
    // frame covers, which leaves the top row and the left column with alpha 0.
    GifPicture gif{encodeGif(layout), std::vector<Rgba8>(kWidth * kHeight, Rgba8{255, 255, 255, 0})};
    for (int32_t y = 0; y < frame.height; ++y) {
        for (int32_t x = 0; x < frame.width; ++x) {
            const uint8_t index = frame.indices[static_cast<size_t>(y * frame.width + x)];
            const auto& c = layout.colors[index];
            // Frame positions shift by one column and one row on the screen: the frame's first
            // pixel lands at 1 * 9 + 0 + 1 = 10.
            gif.expected[static_cast<size_t>((y + 1) * kWidth + x + 1)] = {c[0], c[1], c[2],
                                                                            static_cast<uint8_t>(index == 5 ? 0 : 255)};
        }
    }
    return gif;
}

// Reversing the row-major list sends (x, y) to (width - 1 - x, height - 1 - y), which is a half
// turn, so the function needs no dimensions.
std::vector<Rgba8> halfTurned(std::vector<Rgba8> pixels) {
    std::reverse(pixels.begin(), pixels.end());
    return pixels;
}

// A straight color whose alpha is 0 says nothing: only its alpha is compared.
std::vector<Rgba8> withHiddenColorsCleared(std::vector<Rgba8> pixels) {
    for (Rgba8& p : pixels) {
        if (p.alpha == 0) p = Rgba8{0, 0, 0, 0};
    }
    return pixels;
}

// A 32-bit BMP of bit fields with an alpha mask: a V5 header holding the masks, or the alpha
// bit-field compression with its four masks after a 40-byte header. Two rows bottom up.
Bytes alphaBmp(bool v5, const std::vector<Rgba8>& topFirst) {
    constexpr uint32_t kRed = 0x00FF0000, kGreen = 0x0000FF00, kBlue = 0x000000FF, kAlpha = 0xFF000000;
    BmpFields fields{.width = 2, .height = 2, .bitsPerPixel = 32, .compression = v5 ? 3u : 6u,
                     .headerSize = v5 ? 124u : 40u};
    if (!v5) fields.afterHeader = le32Bytes({kRed, kGreen, kBlue, kAlpha});
    std::vector<uint8_t> rows;
    // The lower row, entries 2 and 3, is written before the upper one, entries 0 and 1. Two pixels
    // of four bytes fill a row of 8, so no padding is needed.
    for (const size_t first : {size_t{2}, size_t{0}}) {
        for (size_t i = first; i < first + 2; ++i) {
            const Rgba8& p = topFirst[i];
            // The masks apply to a little-endian 32-bit value, so blue, with the lowest mask,
            // comes first in the file and alpha, with the highest, comes last.
            rows.insert(rows.end(), {p.blue, p.green, p.red, p.alpha});
        }
    }
    Bytes bmp = makeBmp(fields, rows);
    if (v5) {
        // The masks stand in the header itself, from its 40th byte on.
        const std::vector<uint8_t> masks = le32Bytes({kRed, kGreen, kBlue, kAlpha});
        // The 14 bytes skipped first are the file header. The masks overwrite bytes already there,
        // so the file keeps its size and its offsets stay right.
        std::copy(masks.begin(), masks.end(), bmp.begin() + 14 + 40);
    }
    return bmp;
}

const std::vector<Rgba8> kBmpPixels = {{10, 20, 30, 255}, {40, 50, 60, 0}, {70, 80, 90, 128}, {100, 110, 120, 7}};

// The name also becomes the file's name, without an extension, so reading cannot lean on one. The
// file is a function, so its bytes are made when the test reaches the case.
struct ReadCase {
    const char* name;
    std::function<Bytes()> file;
    std::vector<Rgba8> expected;  // top row first
    Channels channels;
    int tolerance = 0;  // on each color channel of a partly transparent pixel
    int32_t width = kWidth;
    int32_t height = kHeight;
};

std::vector<ReadCase> readCases() {
    const std::vector<Rgba8> striped = stripedPicture();
    // The lambdas that use the striped pixels capture them by copy, because they are called after
    // this function has returned and its local is gone.
    return {
        {"pngRgba8", [=] { return rgbaPng(striped, 8); }, striped, Channels::rgba},
        {"pngRgba16", [=] { return rgbaPng(striped, 16); }, striped, Channels::rgba},
        {"pngPaletteWithTrns", [=] { return palettePng(striped); }, striped, Channels::rgba},
        {"pngRgbaAllOpaqueIsRgb", [=] { return rgbaPng(opaque(striped), 8); }, opaque(striped), Channels::rgb},
        {"webpLosslessAlpha", [=] { return encodeWebp(kWidth, kHeight, striped, true, true); }, striped, Channels::rgba},
        {"webpWithoutAlphaIsRgb", [=] { return encodeWebp(kWidth, kHeight, striped, true, false); }, opaque(striped),
         Channels::rgb},
        {"webpAnimationFirstFrame",
         [=] { return encodeAnimatedWebp(kWidth, kHeight, {striped, opaque(striped)}); }, striped, Channels::rgba},
        {"gifTransparentIndexAndScreen", [] { return framedGif().file; }, framedGif().expected, Channels::rgba},
        {"tiffStraightAlpha", [=] { return rgbaTiff(striped, 2, 0); }, striped, Channels::rgba},
        // Turned half round by its tag: alpha turns with the colors.
        {"tiffStraightAlphaTurned", [=] { return rgbaTiff(striped, 2, 3); }, halfTurned(striped), Channels::rgba},
        // Premultiplied samples lose color precision where coverage is low.
        {"tiffPremultipliedAlpha", [=] { return rgbaTiff(striped, 1, 0); }, striped, Channels::rgba, 255 / 40 + 1},
        {"bmpV5AlphaMask", [] { return alphaBmp(true, kBmpPixels); }, kBmpPixels, Channels::rgba, 0, 2, 2},
        {"bmpAlphaBitFields", [] { return alphaBmp(false, kBmpPixels); }, kBmpPixels, Channels::rgba, 0, 2, 2},
        // A mask given but no value set: the writer meant an opaque picture.
        {"bmpAlphaMaskAllZeroIsRgb", [] { return alphaBmp(true, withAlpha(kBmpPixels, 0)); },
         withAlpha(kBmpPixels, 255), Channels::rgb, 0, 2, 2},
        {"bmpIsRgb",
         [] {
             BmpFields fields{.width = 2, .height = 1};
             // Samples are stored blue, green, red, so 10, 20, 30 reads back as red 30, green 20,
             // blue 10. The two closing zeros pad the six bytes of the row to a multiple of four.
             return makeBmp(fields, {10, 20, 30, 40, 50, 60, 0, 0});
         },
         {{30, 20, 10, 255}, {60, 50, 40, 255}}, Channels::rgb, 0, 2, 1},
    };
}

// Brings both layouts to one form for comparing; RGB pixels get alpha 255. Leftover bytes too few
// for a pixel are dropped.
std::vector<Rgba8> rgbaOf(const Picture& picture) {
    std::vector<Rgba8> pixels;
    const size_t step = picture.channels == Channels::rgba ? 4 : 3;
    for (size_t i = 0; i + step <= picture.pixels.size(); i += step) {
        const uint8_t* p = &picture.pixels[i];
        pixels.push_back({p[0], p[1], p[2], step == 4 ? p[3] : uint8_t{255}});
    }
    return pixels;
}

TEST(ReadPicture, KeepsAlphaWhereTheFileHasSomeBelow255) {
    TempFolder folder;
    for (const ReadCase& c : readCases()) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.file(c.name).string();
        writeFileBytes(path, c.file());
        Picture picture;
        std::string why;
        // A failed ASSERT ends the whole test, leaving later cases unread, while a failed EXPECT
        // lets the loop go on.
        ASSERT_EQ(readPicture(path.c_str(), picture, &why), Error::none) << why;
        EXPECT_EQ(picture.channels, c.channels);
        ASSERT_EQ(picture.width, c.width);
        ASSERT_EQ(picture.height, c.height);
        const ImageRows rows = picture.rows();
        // The rows are a view of the picture's own buffer, without a copy or padding: a striped
        // RGBA row is 9 * 4 = 36 bytes long.
        EXPECT_EQ(rows.pixels(), picture.pixels.data());
        EXPECT_EQ(rows.stride(), static_cast<size_t>(c.width) * (c.channels == Channels::rgba ? 4 : 3));
        EXPECT_EQ(rows.rowOrder(), RowOrder::topDown);
        const std::vector<Rgba8> read = withHiddenColorsCleared(rgbaOf(picture));
        const std::vector<Rgba8> expected = withHiddenColorsCleared(c.expected);
        // This must stop the test on a mismatch, since the loop below indexes both lists by the
        // size of one.
        ASSERT_EQ(read.size(), expected.size());
        if (c.tolerance == 0) {
            EXPECT_EQ(read, expected);
            continue;
        }
        // The tolerance, 255 / 40 + 1 = 7 in the premultiplied case, applies to the colors of
        // every pixel here, opaque ones included. Alpha has to match exactly.
        for (size_t i = 0; i < read.size(); ++i) {
            EXPECT_EQ(read[i].alpha, expected[i].alpha) << i;
            EXPECT_NEAR(read[i].red, expected[i].red, c.tolerance) << i;
            EXPECT_NEAR(read[i].green, expected[i].green, c.tolerance) << i;
            EXPECT_NEAR(read[i].blue, expected[i].blue, c.tolerance) << i;
        }
    }
}

// A picture of many megabytes, whose decoded rows are given back as they are converted, comes
// out whole, every row in its place: opaque and with alpha.
TEST(ReadPicture, KeepsEveryRowOfALargePicture) {
    TempFolder folder;
    constexpr int32_t width = 1500, height = 1100;
    for (const Channels channels : {Channels::rgb, Channels::rgba}) {
        const size_t step = channels == Channels::rgba ? 4 : 3;
        std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * step);
        for (size_t i = 0; i < pixels.size(); ++i) {
            const size_t pixel = i / step, c = i % step;
            const size_t x = pixel % width, y = pixel / width;
            // Alpha stays within 1 to 254, so no pixel is fully transparent, its color would count
            // for nothing, and none is opaque. Colors shift from row to row: the pixel at x = 0, y
            // = 1 is 14, 21, 28 with alpha 2.
            pixels[i] = static_cast<uint8_t>(c == 3 ? 1 + (x + y) % 254 : (x * (c + 1) + y * 7 * (c + 2)) % 256);
        }
        const std::string path = folder.file(step == 4 ? "large-rgba.png" : "large.png").string();
        ASSERT_EQ(writeTrueColorPng(path.c_str(), ImageRows::withChannels(channels, pixels.data(), width, height)),
                  Error::none);
        Picture picture;
        ASSERT_EQ(readPicture(path.c_str(), picture), Error::none);
        EXPECT_EQ(picture.channels, channels);
        // All bytes are compared, with no clearing of hidden colors. A failure says that they
        // differ, not where.
        EXPECT_TRUE(picture.pixels == pixels);
    }
}

// Lossy WebP alpha is kept as libwebp decodes it.
TEST(ReadPicture, KeepsLossyWebpAlphaAsLibwebpDecodesIt) {
    TempFolder folder;
    const Bytes webp = encodeWebp(kWidth, kHeight, stripedPicture(), false, true);
    const std::string path = folder.file("lossy.webp").string();
    writeFileBytes(path, webp);
    int32_t width = 0, height = 0;
    // Lossy coding changes the colors, so the striped source cannot serve as the expected result;
    // a separate decode of the same bytes does. Colors under alpha 0 must match here as well.
    const std::vector<Rgba8> reference = referenceWebpDecode(webp, width, height);
    Picture picture;
    ASSERT_EQ(readPicture(path.c_str(), picture), Error::none);
    EXPECT_EQ(picture.channels, Channels::rgba);
    EXPECT_EQ(rgbaOf(picture), reference);
}

TEST(ReadPicture, FailsWithTheLoadersReasonAndLeavesThePictureAsItWas) {
    TempFolder folder;
    const std::string cut = folder.file("cut.png").string();
    Bytes png = rgbaPng(stripedPicture(), 8);
    // Half the file keeps the PNG signature, so the data is still recognizable as PNG but ends too
    // early.
    png.resize(png.size() / 2);
    writeFileBytes(cut, png);
    const struct {
        const char* name;
        std::string path;
        const char* reason;
    } cases[] = {
        {"missing", folder.file("none.png").string(), "no such file"},
        {"cut short", cut, "PNG"},
        {"folder", folder.path().string(), "not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Picture picture;
        // Marker values that no successful read of these files would leave, checked again after
        // the failure to show that neither the width nor the pixels were touched.
        picture.width = 7;
        picture.pixels = {1, 2, 3};
        std::string why;
        EXPECT_EQ(readPicture(c.path.c_str(), picture, &why), Error::cannotRead);
        // Only a part of the message is looked for, so its wording may change around that part.
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
        EXPECT_EQ(picture.width, 7);
        EXPECT_EQ(picture.pixels, (std::vector<uint8_t>{1, 2, 3}));
    }
    Picture picture;
    std::string why;
    // A null path has an error code of its own, apart from cannotRead, and its reason is exactly
    // the general text for that code.
    EXPECT_EQ(readPicture(nullptr, picture, &why), Error::noPath);
    EXPECT_EQ(why, errorText(Error::noPath));
}

}  // namespace
