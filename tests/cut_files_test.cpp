// A file cut off anywhere before its last pixel is an error, never a picture with made-up
// pixels, whatever its format.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image/image.h"
#include "support/bmp_bytes.h"

using namespace colorquant;

namespace {

// Builds one small BMP per format, then loads it whole and cut to every shorter length. The whole
// file must load; after each cut both loaders must return -1 and leave the new image without
// pixels. A format added to the list is tested without further code.
struct WholeFile {
    const char* name;
    std::vector<uint8_t> bytes;  // no filler after the last pixel, so every cut loses pixels
};

// GoogleTest calls this to show a parameter, so failures print the name instead of the bytes.
void PrintTo(const WholeFile& f, std::ostream* os) { *os << f.name; }

std::vector<WholeFile> wholeFiles() {
    const std::vector<uint8_t> palette = paletteBytes({{0, 0, 0}, {30, 20, 10}, {60, 50, 40}, {90, 80, 70}});
    std::vector<WholeFile> files;
    BmpFields f;
    f.width = 4;
    f.height = 2;
    // Rows need no padding: 4 pixels of 3 bytes make 12, a multiple of four, and two rows make 24.
    files.push_back({"Rgb24", makeBmp(f, std::vector<uint8_t>(24, 0x55))});
    f.bitsPerPixel = 8;
    f.colorsUsed = 4;
    f.afterHeader = palette;
    files.push_back({"Pal8", makeBmp(f, {0, 1, 2, 3, 3, 2, 1, 0})});
    f.compression = 1;
    // A run of four pixels of index 1, end of row, four literal indices 1 2 3 0, then the
    // end-of-bitmap marker.
    files.push_back({"Rle8", makeBmp(f, {4, 1, 0, 0, 0, 4, 1, 2, 3, 0, 0, 1})});
    // Resets the fields, or the palette and its color count would carry over.
    f = BmpFields{};
    f.width = 2;
    f.height = 2;
    f.bitsPerPixel = 16;
    f.compression = 3;
    f.afterHeader = le32Bytes({0xF800, 0x07E0, 0x001F});
    files.push_back({"Rgb16BitFields", makeBmp(f, std::vector<uint8_t>(8, 0x33))});
    f = BmpFields{};
    f.headerSize = 124;
    f.width = 2;
    // A negative height stores the top row first.
    f.height = -2;
    f.bitsPerPixel = 32;
    files.push_back({"Rgb32V5TopDown", makeBmp(f, std::vector<uint8_t>(16, 0x44))});
    files.push_back({"Os2Core8", makeOs2CoreBmp(4, 1, 8, paletteBytes({{0, 0, 255}, {255, 0, 0}}, 3), {1, 0, 1, 0})});
    return files;
}

class CutFile : public ::testing::TestWithParam<WholeFile> {};

TEST_P(CutFile, EveryCutFailsAndTheWholeFileLoads) {
    const std::vector<uint8_t>& whole = GetParam().bytes;
    TempFolder folder;
    const std::string path = folder.file("cut.bmp").string();
    Image image;
    writeFileBytes(path, whole);
    // Shows that later failures come from the cut alone.
    ASSERT_EQ(image.loadTrueColor(path.c_str()), 0);

    for (size_t length = 0; length < whole.size(); ++length) {
        writeFileBytes(path, std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length)));
        Image cut;
        EXPECT_EQ(cut.loadTrueColor(path.c_str()), -1) << "cut to " << length << " of " << whole.size() << " bytes";
        EXPECT_EQ(cut.loadPalette(path.c_str()), -1) << "cut to " << length << " of " << whole.size() << " bytes";
        EXPECT_TRUE(cut.pixels.empty());
    }
}

// The name becomes part of the test's name, so it must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Formats, CutFile, ::testing::ValuesIn(wholeFiles()),
                         [](const ::testing::TestParamInfo<WholeFile>& tested) { return std::string(tested.param.name); });

}  // namespace
