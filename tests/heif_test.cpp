// HEIC and AVIF, written losslessly by libheif's own encoders: the samples come back (rounded
// to 8 bits from 10 and 12), with their alpha where asked, upright whatever the rotation and
// mirroring stored; files cut short or claiming more than their bytes hold are refused.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "image/formats/picture_formats.h"
#include "support/format_fixtures.h"

using namespace colorquant;

namespace {

struct HeifCase {
    const char* name;
    bool avif;
    bool withAlpha;
    int bitDepth;
};

const HeifCase kHeifCases[] = {
    {"heic8", false, false, 8},       {"heic8Alpha", false, true, 8}, {"heic10", false, false, 10},
    {"heic12Alpha", false, true, 12}, {"avif8", true, false, 8},      {"avif8Alpha", true, true, 8},
    // libaom's encoder asserts on RGB 4:4:4 above 8 bits: deep AVIF takes the path HEIC does.
};

int eightBitOf(unsigned sample, int bitDepth) {
    const unsigned maxSample = (1u << bitDepth) - 1;
    return static_cast<int>((sample * 255 * 2 + maxSample) / (maxSample * 2));
}

HeifLayout patternLayout(const HeifCase& c, int32_t width, int32_t height) {
    HeifLayout layout{.width = width, .height = height, .avif = c.avif, .withAlpha = c.withAlpha, .bitDepth = c.bitDepth};
    const unsigned maxSample = (1u << c.bitDepth) - 1;
    const int channels = c.withAlpha ? 4 : 3;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            for (int ch = 0; ch < channels; ++ch) layout.samples.push_back(static_cast<uint16_t>(patternValue(x, y, ch, maxSample)));
        }
    }
    return layout;
}

class HeifFiles : public FormatFiles, public ::testing::WithParamInterface<HeifCase> {};

TEST_P(HeifFiles, DecodeToTheWrittenSamplesWithAlphaKeptOrOverWhite) {
    const HeifCase& c = GetParam();
    const HeifLayout layout = patternLayout(c, 19, 14);
    const Bytes file = encodeHeif(layout);
    ASSERT_EQ(sniffPictureFormat(file), c.avif ? PictureFormat::avif : PictureFormat::heic);

    DecodedPicture decoded;
    Failure failure = decodePictureFormat(sniffPictureFormat(file), file, DecodeLimits{.keepAlpha = true}, decoded);
    ASSERT_FALSE(failure.failed()) << describeFailure(failure);
    ASSERT_EQ(decoded.width, 19);
    ASSERT_EQ(decoded.height, 14);
    EXPECT_EQ(decoded.alpha.size(), c.withAlpha ? decoded.pixels.size() : 0);
    const size_t channels = c.withAlpha ? 4 : 3;
    std::vector<Rgb> expectedOverWhite;
    for (int32_t y = 0; y < 14; ++y) {
        for (int32_t x = 0; x < 19; ++x) {
            const size_t at = (static_cast<size_t>(y) * 19 + static_cast<size_t>(x)) * channels;
            const int r = eightBitOf(layout.samples[at], c.bitDepth), g = eightBitOf(layout.samples[at + 1], c.bitDepth),
                      b = eightBitOf(layout.samples[at + 2], c.bitDepth);
            const int a = c.withAlpha ? eightBitOf(layout.samples[at + 3], c.bitDepth) : 255;
            // Decoded bottom row first.
            const size_t i = static_cast<size_t>(13 - y) * 19 + static_cast<size_t>(x);
            ASSERT_EQ((Rgb{decoded.pixels[i].red, decoded.pixels[i].green, decoded.pixels[i].blue}), (Rgb{r, g, b}))
                << "at " << x << ", " << y;
            if (c.withAlpha) {
                ASSERT_EQ(decoded.alpha[i], a) << "at " << x << ", " << y;
            }
            expectedOverWhite.push_back(overWhite(Rgba8{static_cast<uint8_t>(r), static_cast<uint8_t>(g),
                                                        static_cast<uint8_t>(b), static_cast<uint8_t>(a)}));
        }
    }
    // The loaders show it over white, and it stores no palette.
    expectPicture(c.avif ? "picture.avif" : "picture.heic", file, 19, 14, expectedOverWhite, false);
}

INSTANTIATE_TEST_SUITE_P(Variants, HeifFiles, ::testing::ValuesIn(kHeifCases), caseName<HeifCase>);

// Where the stored picture's corners are shown, for each orientation libheif writes as rotation
// and mirroring boxes: a quarter of each color, red and green above, blue and black below.
struct TurnCase {
    int orientation;
    int redX, redY, greenX, greenY, blueX, blueY;  // 0 or 1: the left or right, top or bottom
};

const TurnCase kTurns[] = {
    {1, 0, 0, 1, 0, 0, 1}, {2, 1, 0, 0, 0, 1, 1}, {3, 1, 1, 0, 1, 1, 0}, {4, 0, 1, 1, 1, 0, 0},
    {5, 0, 0, 0, 1, 1, 0}, {6, 1, 0, 1, 1, 0, 0}, {7, 1, 1, 1, 0, 0, 1}, {8, 0, 1, 0, 0, 1, 1},
};

TEST_F(FormatFiles, HeicAndAvifAreShownUprightInEveryOrientation) {
    for (const bool avif : {false, true}) {
        for (const TurnCase& c : kTurns) {
            SCOPED_TRACE(std::string(avif ? "AVIF" : "HEIC") + " orientation " + std::to_string(c.orientation));
            HeifLayout layout{.width = 32, .height = 16, .avif = avif, .orientation = c.orientation};
            for (int32_t y = 0; y < 16; ++y) {
                for (int32_t x = 0; x < 32; ++x) {
                    const bool right = x >= 16, bottom = y >= 8;
                    const Rgb color = bottom ? (right ? Rgb{0, 0, 0} : Rgb{0, 0, 255}) : (right ? Rgb{0, 255, 0} : Rgb{255, 0, 0});
                    layout.samples.insert(layout.samples.end(), {static_cast<uint16_t>(color.red), static_cast<uint16_t>(color.green),
                                                                 static_cast<uint16_t>(color.blue)});
                }
            }
            const Image image = load(avif ? "turned.avif" : "turned.heic", encodeHeif(layout));
            const bool swapped = c.orientation >= 5;
            ASSERT_EQ(image.width, swapped ? 16 : 32);
            ASSERT_EQ(image.height, swapped ? 32 : 16);
            const std::vector<Rgb> colors = topFirstColors(image);
            const auto corner = [&](int right, int bottom) {
                return colors[static_cast<size_t>(bottom * (image.height - 1) * image.width + right * (image.width - 1))];
            };
            EXPECT_EQ(corner(c.redX, c.redY), (Rgb{255, 0, 0}));
            EXPECT_EQ(corner(c.greenX, c.greenY), (Rgb{0, 255, 0}));
            EXPECT_EQ(corner(c.blueX, c.blueY), (Rgb{0, 0, 255}));
        }
    }
}

// The offset of the first box of this type whose size field stands 4 bytes before it.
size_t boxAt(const Bytes& file, const char* type) {
    for (size_t at = 4; at + 4 <= file.size(); ++at) {
        if (std::memcmp(file.data() + at, type, 4) == 0) return at - 4;
    }
    return file.size();
}

void put32(Bytes& file, size_t at, uint32_t value) {
    for (size_t i = 0; i < 4; ++i) file[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

TEST_F(FormatFiles, HeicClaimingMorePixelsThanItsBytesOrTheLimitHoldIsRefusedBeforeDecoding) {
    const Bytes file = encodeHeif({.width = 16, .height = 16, .samples = std::vector<uint16_t>(16 * 16 * 3, 77)});
    // ispe: size, type, version and flags, then width and height.
    const size_t ispe = boxAt(file, "ispe");
    ASSERT_LT(ispe, file.size());
    const struct {
        uint32_t width, height;
        FailureKind error;
        const char* words;
    } cases[] = {
        {16384, 16384, FailureKind::damaged, "16384 x 16384 pixels cannot be stored in"},
        {30000, 30000, FailureKind::tooManyPixels, "30000 x 30000 pixels is more than the 268435456"},
        {40000, 16, FailureKind::unsupported, "exceeds the maximum image size"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words);
        Bytes claim = file;
        put32(claim, ispe + 12, c.width);
        put32(claim, ispe + 16, c.height);
        DecodedPicture decoded;
        Failure failure;
        EXPECT_TRUE((failure = decodePictureFormat(PictureFormat::heic, claim, DecodeLimits{}, decoded)).failed());
        EXPECT_EQ(failure.kind, c.error);
        EXPECT_NE(describeFailure(failure).find(c.words), std::string::npos) << describeFailure(failure);
        EXPECT_TRUE(decoded.pixels.empty());
    }
}

}  // namespace

namespace {

// Bytes after the last box (here 12 that would claim 1.8 GB, were they a box) are not the
// file's: the decoder and the loaders, which read only as far as the boxes reach, both take the
// picture as it is without them.
TEST_F(FormatFiles, HeicWithBytesAfterItsBoxesIsThePictureWithoutThem) {
    HeifLayout layout{.width = 9, .height = 7};
    for (int i = 0; i < 9 * 7 * 3; ++i) layout.samples.push_back(static_cast<uint16_t>(i * 5 % 256));
    const Bytes file = encodeHeif(layout);
    Bytes appended = file;
    appended.insert(appended.end(), {0x6B, 0x5E, 0x11, 0xF4, 0x38, 0xB7, 0x7D, 0x03, 1, 2, 3, 4});
    DecodedPicture plain, withTail;
    Failure failure;
    ASSERT_FALSE((failure = decodePictureFormat(PictureFormat::heic, file, DecodeLimits{}, plain)).failed());
    ASSERT_FALSE((failure = decodePictureFormat(PictureFormat::heic, appended, DecodeLimits{}, withTail)).failed())
        << describeFailure(failure);
    EXPECT_EQ(withTail.pixels, plain.pixels);
    EXPECT_EQ(load("appended.heic", appended).pixels, plain.pixels);
}

}  // namespace
