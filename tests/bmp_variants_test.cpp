// The BMP variants the true-color loaders read, from files built byte by byte: each header
// kind, bit depth and compression, and the files that must be refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image/failure.h"
#include "image/image.h"
#include "support/bmp_bytes.h"
#include "support/load_outcome.h"
#include "support/rgb.h"

using namespace colorquant;

namespace {

const Rgb kBlack{0, 0, 0};
const Rgb kWhite{255, 255, 255};
const Rgb kRed{255, 0, 0};
const Rgb kGreen{0, 255, 0};
const Rgb kBlue{0, 0, 255};
const Rgb kC1{10, 20, 30};
const Rgb kC2{40, 50, 60};
const Rgb kC3{70, 80, 90};
const std::vector<BgrEntry> kFourColors = {bgr(kBlack), bgr(kC1), bgr(kC2), bgr(kC3)};

struct VariantCase {
    const char* name;
    std::vector<uint8_t> bytes;
    int32_t width;  // 0: the loaders must refuse the file
    int32_t height;
    std::vector<Rgb> expected;  // bottom row first
    std::string reason;         // for a refused file: the words its failure is told in
};

void PrintTo(const VariantCase& c, std::ostream* os) { *os << c.name; }

BmpFields paletted(int32_t width, int32_t height, uint16_t bits, uint32_t compression) {
    return palettedFields(width, height, bits, compression, kFourColors);
}

BmpFields bitFields(int32_t width, uint16_t bits, const std::vector<uint32_t>& masks) {
    BmpFields f;
    f.width = width;
    f.bitsPerPixel = bits;
    f.compression = masks.size() == 4 ? 6 : 3;
    f.afterHeader = le32Bytes(masks);
    return f;
}

std::vector<uint8_t> withHeaderMasks(BmpFields f, const std::vector<uint32_t>& masks, std::vector<uint8_t> pixels) {
    std::vector<uint8_t> bytes = makeBmp(f, pixels);
    BmpBytes b{bytes};
    for (size_t i = 0; i < masks.size(); ++i) b.patch32(14 + 40 + 4 * i, masks[i]);
    return b.bytes;
}

std::vector<VariantCase> decodedCases() {
    std::vector<VariantCase> cases;
    BmpFields f;

    // 16 bits without masks: 5-5-5, top bit unused, 31 scales to 255 and 1 to round(255/31) = 8.
    f = BmpFields{};
    f.width = 4;
    f.bitsPerPixel = 16;
    cases.push_back({"Rgb16DefaultIs555", makeBmp(f, paddedRows({{0xFF, 0x7F, 0x1F, 0x00, 0x21, 0x04, 0x00, 0x80}})),
                     4, 1, {kWhite, kBlue, {8, 8, 8}, kBlack}});
    // 5-6-5: the 6-bit green 1 scales to round(255/63) = 4.
    cases.push_back({"Rgb16BitFields565",
                     makeBmp(bitFields(4, 16, {0xF800, 0x07E0, 0x001F}),
                             paddedRows({{0x00, 0xF8, 0xE0, 0x07, 0x20, 0x00, 0x1F, 0x00}})),
                     4, 1, {kRed, kGreen, {0, 4, 0}, kBlue}});
    // Four masks after the 40-byte header; the alpha bits are dropped.
    cases.push_back({"Rgb16AlphaBitFields4444",
                     makeBmp(bitFields(2, 16, {0x0F00, 0x00F0, 0x000F, 0xF000}), paddedRows({{0x0F, 0xF0, 0x80, 0x08}})),
                     2, 1, {kBlue, {136, 136, 0}}});
    // 32 bits without masks: blue, green, red and a byte that is not alpha.
    f = BmpFields{};
    f.width = 2;
    f.bitsPerPixel = 32;
    cases.push_back({"Rgb32Plain", makeBmp(f, {1, 2, 3, 0xAB, 4, 5, 6, 0x00}), 2, 1, {{3, 2, 1}, {6, 5, 4}}});
    // 10-bit fields, not byte-aligned: 1023 -> 255, 512 -> round(512 * 255 / 1023) = 128.
    cases.push_back({"Rgb32BitFieldsTenBits",
                     makeBmp(bitFields(1, 32, {0x3FF00000, 0x000FFC00, 0x000003FF}), le32Bytes({(1023u << 20) | (512u << 10)})),
                     1, 1, {{255, 128, 0}}});
    // V4 header holding its own masks, channels in reverse byte order.
    f = BmpFields{};
    f.headerSize = 108;
    f.bitsPerPixel = 32;
    f.compression = 3;
    cases.push_back({"V4HeaderWithMasksInside",
                     withHeaderMasks(f, {0x0000FF00, 0x00FF0000, 0xFF000000, 0x000000FF}, {0x11, 0x22, 0x33, 0x44}),
                     1, 1, {{0x22, 0x33, 0x44}}});
    // A V5 header with 24-bit rows stored top row first.
    f = BmpFields{};
    f.headerSize = 124;
    f.height = -2;
    cases.push_back({"V5TopDown24", makeBmp(f, paddedRows({{1, 2, 3}, {4, 5, 6}})), 1, 2, {{6, 5, 4}, {3, 2, 1}}});
    // OS/2 1.x: 16-bit sizes, 3-byte palette entries.
    cases.push_back({"Os2Core8", makeOs2CoreBmp(2, 1, 8, paletteBytes({bgr(kRed), bgr(kBlue)}, 3), paddedRows({{1, 0}})),
                     2, 1, {kBlue, kRed}});
    cases.push_back({"Os2Core24", makeOs2CoreBmp(1, 2, 24, {}, paddedRows({{1, 2, 3}, {4, 5, 6}})), 1, 2,
                     {{3, 2, 1}, {6, 5, 4}}});
    // RLE8: a run, an end of line that leaves the row's last pixel, an odd absolute run with its
    // filler byte, a delta, and the end of the bitmap; every pixel the stream skips is black.
    cases.push_back({"Rle8CodesOfEveryKind",
                     makeBmp(paletted(4, 3, 8, 1), {3, 1, 0, 0,               // row 0: 1 1 1 -
                                                    0, 3, 2, 3, 1, 0, 0, 0,   // row 1: 2 3 1 -
                                                    0, 2, 1, 0, 1, 2, 0, 1}), // row 2: - 2 - -
                     4, 3,
                     {kC1, kC1, kC1, kBlack, kC2, kC3, kC1, kBlack, kBlack, kC2, kBlack, kBlack}});
    // RLE4: a run alternates its two indices; an absolute run of 3 indices takes 2 bytes. A run
    // past the right edge is clipped and does not spill into the next row.
    cases.push_back({"Rle4RunsAndClipping",
                     makeBmp(paletted(4, 2, 4, 2), {2, 0x12, 0, 3, 0x31, 0x20, 0, 0,  // row 0: 1 2 3 1 (+2 clipped)
                                                    6, 0x23, 0, 0,                     // row 1: 2 3 2 3 (+2 clipped)
                                                    0, 1}),
                     4, 2, {kC1, kC2, kC3, kC1, kC2, kC3, kC2, kC3}});
    // A picture that a run-length stream leaves empty is still a picture, within the free budget.
    cases.push_back({"RleEndingAtOnceIsBlack", makeBmp(paletted(256, 256, 8, 1), {0, 1}), 256, 256,
                     std::vector<Rgb>(256 * 256, kBlack)});
    return cases;
}

std::vector<VariantCase> refusedCases() {
    std::vector<VariantCase> cases;
    BmpFields f;
    const std::vector<uint8_t> row24 = paddedRows({{1, 2, 3}});

    f = BmpFields{};
    f.planes = 2;
    cases.push_back({"TwoPlanes", makeBmp(f, row24), 0, 0, {}, "BMP: damaged data (2 planes, not 1)"});
    f = BmpFields{};
    f.bitsPerPixel = 30000;
    cases.push_back({"UnknownBitDepth", makeBmp(f, row24), 0, 0, {}, "BMP with 30000 bits per pixel is not read"});
    f = BmpFields{};
    f.bitsPerPixel = 64;
    cases.push_back({"SixtyFourBits", makeBmp(f, std::vector<uint8_t>(8, 0)), 0, 0, {}, "BMP with 64 bits per pixel is not read"});
    f = BmpFields{};
    f.compression = 4;  // JPEG inside
    cases.push_back({"JpegCompression", makeBmp(f, row24), 0, 0, {}, "BMP with JPEG compression is not read"});
    f.compression = 5;  // PNG inside
    cases.push_back({"PngCompression", makeBmp(f, row24), 0, 0, {}, "BMP with PNG compression is not read"});
    f.compression = 99;
    cases.push_back({"UnknownCompression", makeBmp(f, row24), 0, 0, {}, "BMP with compression code 99 is not read"});
    f.compression = 1;
    cases.push_back({"TrueColorRunLengths", makeBmp(f, row24), 0, 0, {},
                     "BMP with 24 bits per pixel and RLE8 compression is not read"});
    f = BmpFields{};
    f.headerSize = 66;
    cases.push_back({"UnknownHeaderSize", makeBmp(f, row24), 0, 0, {},
                     "BMP with a 66-byte information header is not read"});
    // In a 64-byte OS/2 header, compression 3 is Huffman fax coding, not bit fields.
    f = paletted(8, 1, 1, 3);
    f.headerSize = 64;
    cases.push_back({"Os2HuffmanCompression", makeBmp(f, paddedRows({{0x55}})), 0, 0, {},
                     "BMP with Huffman 1D compression is not read"});
    f = paletted(2, -2, 8, 1);
    cases.push_back({"TopDownRunLengths", makeBmp(f, {2, 1, 0, 0, 2, 1, 0, 1}), 0, 0, {},
                     "BMP: damaged data (run-length data stored top row first)"});
    cases.push_back({"RunLengthsCutBeforeTheEnd", makeBmp(paletted(4, 2, 8, 1), {3, 1, 0, 0, 3}), 0, 0, {}, "BMP: cut short"});
    cases.push_back({"NoMaskAtAll", makeBmp(bitFields(1, 32, {0, 0, 0}), {1, 2, 3, 4}), 0, 0, {},
                     "BMP: damaged data (unusable bit-field masks)"});
    f = BmpFields{};
    f.pixelDataOffset = 30;  // inside the information header
    cases.push_back({"PixelsInsideTheHeader", makeBmp(f, row24), 0, 0, {},
                     "BMP: damaged data (pixel data starting inside the headers)"});
    cases.push_back({"MaskWithHoles", makeBmp(bitFields(1, 16, {0x0F0F, 0x00F0, 0xF000}), {0, 0, 0, 0}), 0, 0, {},
                     "BMP: damaged data (unusable bit-field masks)"});
    cases.push_back({"MaskOutsideThePixel", makeBmp(bitFields(1, 16, {0x1F0000, 0x07E0, 0x001F}), {0, 0, 0, 0}), 0, 0, {},
                     "BMP: damaged data (unusable bit-field masks)"});
    f = BmpFields{};
    f.bitsPerPixel = 16;
    f.compression = 3;
    std::vector<uint8_t> noMasks = makeBmp(f, {});
    cases.push_back({"CutBeforeTheMasks", noMasks, 0, 0, {}, "BMP: cut short"});
    // Claims 30000 x 30000 pixels in a few bytes: refused before any allocation.
    f = BmpFields{};
    f.width = 30000;
    f.height = 30000;
    cases.push_back({"HugeTrueColorClaim", makeBmp(f, {}), 0, 0, {},
                     "BMP: 30000 x 30000 pixels is more than the 268435456 this program holds"});
    // 16384 x 16384 is within the pixel limit, but no 2-byte stream can fill it.
    cases.push_back({"HugeRunLengthClaim", makeBmp(paletted(16384, 16384, 8, 1), {0, 1}), 0, 0, {},
                     "BMP: damaged data (16384 x 16384 pixels from too little run-length data)"});
    return cases;
}

class BmpVariant : public ::testing::TestWithParam<VariantCase> {
protected:
    TempFolder folder;
};

TEST_P(BmpVariant, TrueColorLoaderGivesTheColors) {
    const VariantCase& c = GetParam();
    const std::filesystem::path path = folder.file("variant.bmp");
    writeFileBytes(path, c.bytes);
    Image image = markerPicture();
    const int result = image.loadTrueColor(path.string().c_str());
    if (c.width == 0) {
        EXPECT_EQ(result, -1);
        EXPECT_TRUE(isMarkerPicture(image));
        EXPECT_EQ(describeFailure(lastLoadFailure()), c.reason);
        return;
    }
    ASSERT_EQ(result, 0);
    EXPECT_EQ(image.width, c.width);
    EXPECT_EQ(image.height, c.height);
    EXPECT_EQ(colorsOf(image), c.expected);
}

std::string caseName(const ::testing::TestParamInfo<VariantCase>& tested) { return tested.param.name; }

INSTANTIATE_TEST_SUITE_P(Decoded, BmpVariant, ::testing::ValuesIn(decodedCases()), caseName);
INSTANTIATE_TEST_SUITE_P(Refused, BmpVariant, ::testing::ValuesIn(refusedCases()), caseName);

// All loaders share one decoder: reducing and reddening work on the decoded colors of any
// variant, and the palette loader refuses a file without a palette.
TEST(BmpVariantLoaders, EachLoaderAppliesItsRuleToTheDecodedColors) {
    TempFolder folder;
    const std::filesystem::path path = folder.file("rgb565.bmp");
    writeFileBytes(path, makeBmp(bitFields(4, 16, {0xF800, 0x07E0, 0x001F}),
                                 paddedRows({{0x00, 0xF8, 0xE0, 0x07, 0x20, 0x00, 0x1F, 0x00}})));
    const std::string name = path.string();
    Image reduced;
    ASSERT_EQ(reduced.loadReduced(name.c_str()), 0);
    EXPECT_EQ(colorsOf(reduced), (std::vector<Rgb>{{192, 0, 0}, {0, 192, 0}, {0, 0, 0}, {0, 0, 192}}));
    Image reddened;
    ASSERT_EQ(reddened.loadReddened(name.c_str()), 0);
    EXPECT_EQ(colorsOf(reddened), (std::vector<Rgb>{kRed, kBlack, kBlack, kBlue}));
    Image palette;
    EXPECT_EQ(palette.loadPalette(name.c_str()), -1);
    EXPECT_EQ(palette.width, 0);
}

}  // namespace
