// Image::loadPalette: paletted files of 1, 4 and 8 bits, how much palette is read, and the files
// it refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image/image.h"
#include "support/bmp_bytes.h"
#include "support/rgb.h"

using namespace colorquant;

namespace {

// A palette whose entry i is a color no other entry has.
Rgb entryColor(size_t i) { return {static_cast<int>(i), static_cast<int>(255 - i), static_cast<int>((i * 7) % 256)}; }

std::vector<BgrEntry> distinctPalette(size_t count) {
    std::vector<BgrEntry> entries;
    for (size_t i = 0; i < count; ++i) entries.push_back(bgr(entryColor(i)));
    return entries;
}

class PaletteLoader : public ::testing::Test {
protected:
    // Writes the file and loads it with loadPalette into image.
    int load(const std::vector<uint8_t>& bytes) {
        const std::filesystem::path path = folder.file("picture.bmp");
        writeFileBytes(path, bytes);
        return image.loadPalette(path.string().c_str());
    }

    TempFolder folder;
    Image image;
};

const Rgb kRed{255, 0, 0};
const Rgb kBlue{0, 0, 255};
const Rgb kBlack{0, 0, 0};

// An 8-bit file whose colors-used field names its two entries: red, then blue.
BmpFields redBlueFields(int32_t width, int32_t height) {
    BmpFields f = palettedFields(width, height, 8, 0, {bgr(kRed), bgr(kBlue)});
    f.colorsUsed = 2;
    return f;
}

TEST_F(PaletteLoader, TwoEntryPaletteMapsIndicesToColors) {
    ASSERT_EQ(load(makeBmp(redBlueFields(2, 1), paddedRows({{1, 0}}))), 0);
    EXPECT_EQ(image.width, 2);
    EXPECT_EQ(image.height, 1);
    EXPECT_EQ(colorsOf(image), (std::vector<Rgb>{kBlue, kRed}));
}

// Longer headers move the palette: it starts where the header ends, not at offset 54.
TEST_F(PaletteLoader, PaletteStartsWhereEachHeaderEnds) {
    for (uint32_t headerSize : {40u, 52u, 56u, 64u, 108u, 124u}) {
        SCOPED_TRACE("header size " + std::to_string(headerSize));
        BmpFields f = redBlueFields(2, 1);
        f.headerSize = headerSize;
        ASSERT_EQ(load(makeBmp(f, paddedRows({{1, 0}}))), 0);
        EXPECT_EQ(colorsOf(image), (std::vector<Rgb>{kBlue, kRed}));
    }
}

TEST_F(PaletteLoader, ColorsUsedZeroMeansAllTwoHundredFiftySixEntries) {
    BmpFields f;
    f.width = 3;
    f.bitsPerPixel = 8;
    f.colorsUsed = 0;
    f.afterHeader = paletteBytes(distinctPalette(256));
    ASSERT_EQ(load(makeBmp(f, paddedRows({{0, 128, 255}}))), 0);
    EXPECT_EQ(colorsOf(image), (std::vector<Rgb>{entryColor(0), entryColor(128), entryColor(255)}));
}

// Width 5: rows of 5 index bytes and 3 filler bytes, so the second row starts 8 bytes after the
// first. The filler is 0xEE, an index with its own color, so reading it shows.
TEST_F(PaletteLoader, FivePixelRowsAreEightBytesApart) {
    BmpFields f;
    f.width = 5;
    f.height = 2;
    f.bitsPerPixel = 8;
    f.afterHeader = paletteBytes(distinctPalette(256));
    ASSERT_EQ(load(makeBmp(f, paddedRows({{1, 2, 3, 4, 5}, {6, 7, 8, 9, 10}}))), 0);
    std::vector<Rgb> expected;
    for (size_t i = 1; i <= 10; ++i) expected.push_back(entryColor(i));
    EXPECT_EQ(colorsOf(image), expected);
}

// 1 and 4 bits: the first pixel in the highest bits, rows crossing byte boundaries.
TEST_F(PaletteLoader, PacksSmallIndicesFromTheHighBitsDown) {
    BmpFields f;
    f.width = 9;
    f.height = 2;
    f.bitsPerPixel = 1;
    f.afterHeader = paletteBytes({bgr(kRed), bgr(kBlue)});
    // Bottom row 1,0,0,0,0,0,0,1 | 1; top row 0,1,1,1,1,1,1,0 | 0.
    ASSERT_EQ(load(makeBmp(f, paddedRows({{0x81, 0x80}, {0x7E, 0x00}}))), 0);
    std::vector<Rgb> expected = {kBlue, kRed, kRed, kRed, kRed, kRed, kRed, kBlue, kBlue,
                                 kRed, kBlue, kBlue, kBlue, kBlue, kBlue, kBlue, kRed, kRed};
    EXPECT_EQ(colorsOf(image), expected);

    f.width = 3;
    f.height = 1;
    f.bitsPerPixel = 4;
    f.afterHeader = paletteBytes(distinctPalette(16));
    ASSERT_EQ(load(makeBmp(f, paddedRows({{0xF3, 0xA0}}))), 0);
    EXPECT_EQ(colorsOf(image), (std::vector<Rgb>{entryColor(15), entryColor(3), entryColor(10)}));
}

// How many entries are read decides which indices have a color; the others are black, and
// nothing is read from beyond the table.
struct PaletteSizeCase {
    const char* name;
    uint16_t bitsPerPixel;
    uint32_t colorsUsed;
    size_t entriesInFile;  // entries stored between the header and the pixels
    uint8_t indices;       // two pixels, packed as the bit depth says
    std::vector<Rgb> expected;
};

void PrintTo(const PaletteSizeCase& c, std::ostream* os) { *os << c.name; }

class PaletteSize : public PaletteLoader, public ::testing::WithParamInterface<PaletteSizeCase> {};

TEST_P(PaletteSize, ReadsOnlyTheEntriesTheFileCanHold) {
    const PaletteSizeCase& c = GetParam();
    BmpFields f;
    f.width = 2;
    f.bitsPerPixel = c.bitsPerPixel;
    f.colorsUsed = c.colorsUsed;
    f.afterHeader = paletteBytes(distinctPalette(c.entriesInFile));
    const std::vector<uint8_t> row = c.bitsPerPixel == 8 ? std::vector<uint8_t>{c.indices, c.indices}
                                                         : std::vector<uint8_t>{c.indices};
    ASSERT_EQ(load(makeBmp(f, paddedRows({row}))), 0);
    EXPECT_EQ(colorsOf(image), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PaletteSize,
    ::testing::Values(
        // Index 5 of a 3-entry table has no color of its own.
        PaletteSizeCase{"IndexPastTheTableIsBlack", 8, 3, 3, 5, {kBlack, kBlack}},
        // 300 entries are stored, 256 are used, and pixels start after all 300.
        PaletteSizeCase{"ColorsUsedAbove256IsClamped", 8, 300, 300, 255, {entryColor(255), entryColor(255)}},
        PaletteSizeCase{"HugeColorsUsedIsClamped", 8, 0x12341234, 256, 200, {entryColor(200), entryColor(200)}},
        // A 4-bit file has 16 colors at most, even when it stores 20 entries.
        PaletteSizeCase{"ColorsUsedAboveTheBitDepthIsClamped", 4, 20, 20, 0xF1, {entryColor(15), entryColor(1)}},
        // colors-used says 256, but the pixels begin after 4 entries: the rest would be pixels.
        PaletteSizeCase{"TableEndsWhereThePixelsBegin", 8, 256, 4, 4, {kBlack, kBlack}}),
    [](const ::testing::TestParamInfo<PaletteSizeCase>& tested) { return std::string(tested.param.name); });

// Files the palette loader refuses, each leaving the picture loaded before untouched.
struct RefusedCase {
    const char* name;
    std::vector<uint8_t> bytes;
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

std::vector<RefusedCase> refusedCases() {
    const BmpFields pal = redBlueFields(2, 2);
    const std::vector<uint8_t> good = makeBmp(pal, paddedRows({{0, 1}, {1, 0}}));

    std::vector<RefusedCase> cases;
    BmpFields trueColor;
    cases.push_back({"TrueColorFile", makeBmp(trueColor, paddedRows({{1, 2, 3}}))});
    cases.push_back({"CutInTheLastRow", std::vector<uint8_t>(good.begin(), good.end() - 3)});
    cases.push_back({"CutInThePalette", std::vector<uint8_t>(good.begin(), good.begin() + 58)});
    cases.push_back({"CutInTheHeader", std::vector<uint8_t>(good.begin(), good.begin() + 30)});
    BmpFields f = pal;
    f.width = -2;
    cases.push_back({"NegativeWidth", makeBmp(f, paddedRows({{0, 1}, {1, 0}}))});
    f = pal;
    f.width = 30000;
    f.height = 30000;
    cases.push_back({"HugeDimensions", makeBmp(f, paddedRows({{0, 1}}))});
    f = pal;
    f.afterHeader.clear();
    cases.push_back({"NoRoomForAnyEntry", makeBmp(f, paddedRows({{0, 1}, {1, 0}}))});
    return cases;
}

class RefusedPaletteFile : public PaletteLoader, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedPaletteFile, FailsAndKeepsThePicture) {
    BmpFields f;
    f.width = 1;
    f.bitsPerPixel = 8;
    f.colorsUsed = 1;
    f.afterHeader = paletteBytes({bgr({10, 20, 30})});
    ASSERT_EQ(load(makeBmp(f, paddedRows({{0}}))), 0);

    EXPECT_EQ(load(GetParam().bytes), -1);
    EXPECT_EQ(image.width, 1);
    EXPECT_EQ(image.height, 1);
    EXPECT_EQ(colorsOf(image), (std::vector<Rgb>{{10, 20, 30}}));
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusedPaletteFile, ::testing::ValuesIn(refusedCases()),
                         [](const ::testing::TestParamInfo<RefusedCase>& tested) { return std::string(tested.param.name); });

TEST_F(PaletteLoader, MissingFileFails) {
    EXPECT_EQ(image.loadPalette(folder.file("absent.bmp").string().c_str()), -1);
    EXPECT_EQ(image.width, 0);
    EXPECT_TRUE(image.pixels.empty());
}

}  // namespace
