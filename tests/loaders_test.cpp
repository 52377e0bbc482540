/*
 * Checks the BMP loaders of Image and the decoder beneath them against files built byte by byte.
 * Most loader tests make a picture in memory, turn it into stored rows with rows24, wrap those
 * with makeBmp, write the result into a temporary folder and compare what a loader returns with
 * the picture. Pixels are held bottom row first, the order of an ordinary BMP, and both the
 * helpers and the expected values rely on that. Loaders report 0 for success and -1 for failure,
 * and a failed load has to leave the image untouched. The reason for a refusal is tested
 * separately, by calling decodeBmp on bytes in memory.
 */
#include <gtest/gtest.h>


#include "image/bmp/bmp_decode.h"
#include "image/bmp/bmp_encode.h"
#include "image/image.h"
#include "image/pixel_rules.h"
#include "support/bmp_bytes.h"
#include "support/rgb.h"

using namespace colorquant;

namespace {

// A picture whose every pixel differs from every other, so any misplaced row or column shows.
Image distinctPicture(int32_t width, int32_t height) {
    Image image;
    image.width = width;
    image.height = height;
    // The pixels must exist before setPixel writes to them, since the size members alone allocate
    // nothing.
    image.pixels.resize(static_cast<size_t>(width * height));
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            // The three channels follow the column, the row and the running index. With width 3,
            // the pixel at x 2, y 1 becomes red 15, green 13, blue 8.
            image.setPixel(x, y, Pixel(static_cast<uint8_t>(x * 7 + 1), static_cast<uint8_t>(y * 11 + 2),
                                       static_cast<uint8_t>(x + y * width + 3)));
        }
    }
    return image;
}

// The stored rows of a 24-bit file (or 32-bit, with bytesPerPixel 4 and a fourth byte that
// must not show) for a picture, bottom row first unless topDown.
std::vector<uint8_t> rows24(const Image& picture, bool topDown = false, size_t bytesPerPixel = 3) {
    std::vector<std::vector<uint8_t>> rows;
    for (int32_t stored = 0; stored < picture.height; ++stored) {
        // Index 0 of the pixels belongs to the bottom row, so a bottom-up file takes the rows as
        // they lie and a top-down one takes them from the end. With height 3, the first stored row
        // of a top-down file is y = 2.
        const int32_t y = topDown ? picture.height - 1 - stored : stored;
        std::vector<uint8_t> row;
        for (int32_t x = 0; x < picture.width; ++x) {
            const Pixel& p = picture.pixels[static_cast<size_t>(y * picture.width + x)];
            // BMP stores blue first, so the channels are written in reverse of the RGB order the
            // tests compare.
            row.insert(row.end(), {p.blue, p.green, p.red});
            // The fourth byte varies with x, so a decoder that mistook it for a colour or stepped
            // by three bytes would give visibly wrong pixels.
            if (bytesPerPixel == 4) row.push_back(static_cast<uint8_t>(x ^ 0x5A));
        }
        rows.push_back(row);
    }
    return paddedRows(rows);
}

using Loader = int (Image::*)(const char*);

// One loader under test, with the rule that turns a file's pixels into the ones it should return.
// The member pointer is called on an image as (image.*load)(path), and the name only labels
// failure messages.
struct LoaderCase {
    const char* name;
    Loader load;
    PixelRule rule;
};

const LoaderCase kLoaders[] = {
    {"loadTrueColor", &Image::loadTrueColor, PixelRule::copy},
    {"loadReduced", &Image::loadReduced, PixelRule::reduce},
    {"loadReddened", &Image::loadReddened, PixelRule::redden},
};

// GoogleTest builds a new fixture for each test, so files are not shared between tests.
class Loaders : public ::testing::Test {
protected:
    TempFolder folder;

    // Returns the path as a string that the caller must keep while using its c_str(). Loops pass
    // the same name again, so each call has to replace the earlier contents.
    std::string write(const char* name, const std::vector<uint8_t>& bytes) {
        const std::filesystem::path path = folder.file(name);
        writeFileBytes(path, bytes);
        return path.string();
    }
};

TEST_F(Loaders, FourByTwoFileGivesTheBottomRowFirstInRgbOrder) {
    const std::vector<uint8_t> bottom = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    const std::vector<uint8_t> top = {13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};
    // Four pixels of three bytes make 12 bytes, already a multiple of four, so this case has no
    // filler and tests only row and channel order. The first stored bytes 1, 2, 3 must come back
    // as red 3, green 2, blue 1.
    const std::string file = write("a.bmp", makeBmp({.width = 4, .height = 2}, paddedRows({bottom, top})));
    Image image;
    ASSERT_EQ(image.loadTrueColor(file.c_str()), 0);
    EXPECT_EQ(image.width, 4);
    EXPECT_EQ(image.height, 2);
    const std::vector<Rgb> expected = {{3, 2, 1},    {6, 5, 4},    {9, 8, 7},    {12, 11, 10},
                                       {15, 14, 13}, {18, 17, 16}, {21, 20, 19}, {24, 23, 22}};
    EXPECT_EQ(colorsOf(image), expected);
}

// Widths 1, 2, 3, 5 give row strides 4, 8, 12, 16 with one to three filler bytes; 4 has none.
TEST_F(Loaders, EveryRowStrideAndBothRowOrdersDecodeUpright) {
    for (int32_t width : {1, 2, 3, 4, 5, 7}) {
        for (bool topDown : {false, true}) {
            const Image picture = distinctPicture(width, 3);
            // A negative height is how BMP marks top-down rows. The loader must still report a
            // positive height, as checked below.
            const int32_t height = topDown ? -3 : 3;
            const std::string file =
                write("s.bmp", makeBmp({.width = width, .height = height}, rows24(picture, topDown)));
            Image image;
            ASSERT_EQ(image.loadTrueColor(file.c_str()), 0) << width;
            EXPECT_EQ(image.height, 3);
            EXPECT_EQ(colorsOf(image), colorsOf(picture)) << "width " << width << (topDown ? " top-down" : "");
        }
    }
}

// Pictures read in many pieces of whole rows, the last one shorter, bottom-up ones straight into
// the picture: 1001 pixels of 3 bytes make rows of 3004 bytes (a filler byte to drop between the
// rows of a piece), 1000 pixels rows of exactly 3000, and 4 bytes a pixel rows a third longer
// than the picture's, so that the last piece cannot be read in place. 700 rows span several
// pieces; 90 rows of 1001 fit in one.
TEST_F(Loaders, PicturesReadInManyPiecesDecodeUpright) {
    struct Case {
        int32_t width;
        int32_t height;
        uint16_t bitsPerPixel;
    };
    for (const Case& c : {Case{1001, 700, 24}, Case{1000, 700, 24}, Case{1001, 700, 32}, Case{1001, 90, 32}}) {
        const Image picture = distinctPicture(c.width, c.height);
        for (bool topDown : {false, true}) {
            const std::string file =
                write("big.bmp", makeBmp({.width = c.width, .height = topDown ? -c.height : c.height, .bitsPerPixel = c.bitsPerPixel},
                                         rows24(picture, topDown, c.bitsPerPixel / 8u)));
            const std::string what = std::to_string(c.width) + " x " + std::to_string(c.height) + ", " +
                                     std::to_string(c.bitsPerPixel) + " bits" + (topDown ? ", top-down" : "");
            // Every rule on every row of every piece.
            for (const LoaderCase& loader : kLoaders) {
                Image loaded;
                ASSERT_EQ((loaded.*loader.load)(file.c_str()), 0) << what;
                Image expected = picture;
                // The expected picture is worked out one pixel at a time with applyPixelRule, so
                // this test shows that a loader agrees with that function. The rules' actual
                // numbers are pinned in EachLoaderAppliesItsRule.
                for (Pixel& p : expected.pixels) p = applyPixelRule(p, loader.rule);
                // Comparing inside EXPECT_TRUE keeps a failure message to the loader and the case
                // instead of printing pixel lists.
                EXPECT_TRUE(colorsOf(loaded) == colorsOf(expected)) << loader.name << ", " << what;
            }
        }
    }
}

TEST_F(Loaders, PixelsAreFoundAtThePixelDataOffset) {
    // A gap between the header and the pixels, and a longer (V5) header.
    const Image picture = distinctPicture(3, 2);
    // The gap moves the pixels from byte 54 to byte 91, and the 124-byte header moves them to byte
    // 138. A loader that assumed byte 54 would read gap or header bytes as colours.
    for (const BmpFields& fields : {BmpFields{.width = 3, .height = 2, .afterHeader = std::vector<uint8_t>(37, 0xAB)},
                                    BmpFields{.width = 3, .height = 2, .headerSize = 124}}) {
        const std::string file = write("o.bmp", makeBmp(fields, rows24(picture)));
        Image image;
        ASSERT_EQ(image.loadTrueColor(file.c_str()), 0);
        EXPECT_EQ(colorsOf(image), colorsOf(picture));
    }
}

TEST_F(Loaders, EachLoaderAppliesItsRule) {
    struct Case {
        Rgb file;
        Rgb reduced;
        Rgb reddened;
    };
    // Reducing rounds each channel down to a multiple of 64: 50 gives 0, 100 gives 64, 255 gives
    // 192. Reddening replaces green by blue only where green is strictly greater than both other
    // channels, so a tie leaves the pixel alone. The values 63 and 64 sit on either side of a
    // step.
    const Case cases[] = {
        {{50, 100, 200}, {0, 64, 192}, {50, 100, 200}},
        {{100, 200, 10}, {64, 192, 0}, {100, 10, 10}},     // green strongest: takes blue
        {{0, 200, 200}, {0, 192, 192}, {0, 200, 200}},     // green ties with blue
        {{150, 150, 0}, {128, 128, 0}, {150, 150, 0}},     // green ties with red
        {{0, 254, 255}, {0, 192, 192}, {0, 254, 255}},     // blue stronger
        {{63, 64, 255}, {0, 64, 192}, {63, 64, 255}},
    };
    // The cases three times over, so that each is seen both by the vectorized blocks of
    // sixteen pixels and by the pixels left after them; in 24 and in 32-bit rows.
    constexpr size_t kRepeats = 3;
    for (const uint16_t bits : {uint16_t{24}, uint16_t{32}}) {
        std::vector<uint8_t> row;
        for (size_t repeat = 0; repeat < kRepeats; ++repeat) {
            for (const Case& c : cases) {
                row.insert(row.end(), {static_cast<uint8_t>(c.file.blue), static_cast<uint8_t>(c.file.green),
                                       static_cast<uint8_t>(c.file.red)});
                if (bits == 32) row.push_back(0x7F);
            }
        }
        // Six cases three times over give 18 pixels: 54 bytes padded to 56 at 24 bits, and 72
        // bytes without filler at 32.
        const auto width = static_cast<int32_t>(kRepeats * std::size(cases));
        const std::string file =
            write("r.bmp", makeBmp({.width = width, .height = 1, .bitsPerPixel = bits}, paddedRows({row})));
        Image plain, reduced, reddened;
        // These must be ASSERT checks: the loop below indexes the loaded colours, which a failed
        // load would not have filled.
        ASSERT_EQ(plain.loadTrueColor(file.c_str()), 0);
        ASSERT_EQ(reduced.loadReduced(file.c_str()), 0);
        ASSERT_EQ(reddened.loadReddened(file.c_str()), 0);
        for (size_t i = 0; i < static_cast<size_t>(width); ++i) {
            const Case& c = cases[i % std::size(cases)];
            EXPECT_EQ(colorsOf(plain)[i], c.file) << bits << " bits, pixel " << i;
            EXPECT_EQ(colorsOf(reduced)[i], c.reduced) << bits << " bits, pixel " << i;
            EXPECT_EQ(colorsOf(reddened)[i], c.reddened) << bits << " bits, pixel " << i;
        }
    }
}

TEST_F(Loaders, ReloadingReplacesThePictureAndGivesTheSameResult) {
    const std::string small = write("small.bmp", encodeBmp24(distinctPicture(2, 2)));
    const std::string large = write("large.bmp", encodeBmp24(distinctPicture(6, 5)));
    for (const LoaderCase& loader : kLoaders) {
        Image image;
        ASSERT_EQ((image.*loader.load)(large.c_str()), 0) << loader.name;
        const std::vector<Rgb> first = colorsOf(image);
        // Going from 30 pixels to 4 shows that the old picture is replaced and not just
        // overwritten at its start. Going back to 30 shows that nothing of the small one remains.
        ASSERT_EQ((image.*loader.load)(small.c_str()), 0);
        EXPECT_EQ(image.width, 2);
        EXPECT_EQ(image.pixels.size(), 4u);
        ASSERT_EQ((image.*loader.load)(large.c_str()), 0);
        EXPECT_EQ(colorsOf(image), first) << loader.name;
    }
}

// The last row may end without its filler bytes; anything shorter is a cut-off file.
TEST_F(Loaders, FileMayEndRightAfterTheLastPixel) {
    std::vector<uint8_t> bytes = makeBmp({.width = 3, .height = 2}, rows24(distinctPicture(3, 2)));
    // A row of three pixels is 9 bytes plus 3 filler bytes, so this removes exactly the filler of
    // the last stored row and leaves 75 of 78 bytes.
    bytes.erase(bytes.end() - 3, bytes.end());
    const std::string file = write("end.bmp", bytes);
    Image image;
    EXPECT_EQ(image.loadTrueColor(file.c_str()), 0);
    EXPECT_EQ(colorsOf(image), colorsOf(distinctPicture(3, 2)));
}

// Takes the bytes by value, so the caller's good file stays intact for the next case.
std::vector<uint8_t> patched(std::vector<uint8_t> bytes, size_t offset, uint32_t value) {
    BmpBytes b{std::move(bytes)};
    b.patch32(offset, value);
    return b.bytes;
}

struct BadFile {
    const char* what;
    std::vector<uint8_t> bytes;
};

// Each entry spoils one aspect of a file, and every loader must refuse it. The base file is 78
// bytes: 54 of headers and two rows of 12.
std::vector<BadFile> badFiles() {
    const std::vector<uint8_t> good = makeBmp({.width = 3, .height = 2}, rows24(distinctPicture(3, 2)));
    // The size must not exceed that of the good file, or the end iterator would run past it.
    auto cut = [&](size_t size) { return std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(size)); };
    auto first20 = [](std::vector<uint8_t> bytes) { return std::vector<uint8_t>(bytes.begin(), bytes.begin() + 20); };
    auto pixels = [](int32_t width, int32_t height) { return rows24(distinctPicture(width, height)); };
    // Cutting 4 bytes leaves 74, one less than the last pixel needs, whereas cutting 3 is accepted
    // in FileMayEndRightAfterTheLastPixel. Offsets 10 and 14 hold the pixel data offset and the
    // header size. The product 65536 x 65536 is 2 to the 32nd, which wraps to 0 in 32 bits, and
    // INT32_MIN has no positive counterpart in 32 bits, so negating it there would overflow.
    return {
        {"empty file", {}},
        {"cut in the file header", cut(10)},
        {"cut in the information header", cut(40)},
        {"cut before the first pixel", cut(54)},
        {"cut in the last row", cut(good.size() - 4)},
        {"cut in the first row", cut(60)},
        {"pixel data offset past the end", patched(good, 10, 4000)},
        {"zero width", makeBmp({.width = 0, .height = 2}, pixels(1, 2))},
        {"negative width", makeBmp({.width = -3, .height = 2}, pixels(3, 2))},
        {"zero height", makeBmp({.width = 3, .height = 0}, pixels(3, 1))},
        {"most negative height", makeBmp({.width = 1, .height = INT32_MIN}, pixels(1, 1))},
        {"20 bytes claiming 30000 x 30000", first20(makeBmp({.width = 30000, .height = 30000}, {}))},
        {"30000 x 30000 claimed", makeBmp({.width = 30000, .height = 30000}, pixels(1, 1))},
        {"width times height overflows 32 bits", makeBmp({.width = 65536, .height = 65536}, pixels(1, 1))},
        {"largest width", makeBmp({.width = INT32_MAX, .height = 1}, pixels(1, 1))},
        {"unknown bits per pixel", makeBmp({.width = 3, .height = 2, .bitsPerPixel = 30000}, pixels(3, 2))},
        {"zero bits per pixel", makeBmp({.width = 3, .height = 2, .bitsPerPixel = 0}, pixels(3, 2))},
        {"unknown compression", makeBmp({.width = 3, .height = 2, .compression = 99}, pixels(3, 2))},
        {"unknown header size", makeBmp({.width = 3, .height = 2, .headerSize = 66}, pixels(3, 2))},
        {"header size past the end", patched(good, 14, 0xFFFFFFF0)},
    };
}

TEST_F(Loaders, BadFilesFailAndLeaveTheImageAsItWas) {
    std::vector<BadFile> files = badFiles();
    // This entry has no bytes to write; the loop recognises it by its text and passes a path where
    // no file was created.
    files.push_back({"missing file", {}});

    // No bad file claims 5 x 4, so a width or height taken over before the failure would show.
    const Image before = distinctPicture(5, 4);
    for (const BadFile& bad : files) {
        const bool missing = std::string(bad.what) == "missing file";
        const std::string file = missing ? folder.file("absent.bmp").string() : write("bad.bmp", bad.bytes);
        for (const LoaderCase& loader : kLoaders) {
            Image image = before;
            EXPECT_EQ((image.*loader.load)(file.c_str()), -1) << bad.what << ", " << loader.name;
            EXPECT_EQ(image.width, before.width) << bad.what;
            EXPECT_EQ(image.height, before.height) << bad.what;
            EXPECT_EQ(colorsOf(image), colorsOf(before)) << bad.what << ", " << loader.name;
        }
    }
}

TEST(Decoder, SaysWhyAFileIsRefused) {
    const std::vector<uint8_t> pixel = paddedRows({{1, 2, 3}});
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        FailureKind kind;
    };
    // The order of the decoder's checks shows here. Seventeen zero bytes are refused for their
    // signature, not their length. The pixel limit is inclusive: 16384 x 16384 passes it and fails
    // only for lack of data, while one more row is refused for its size although the data is
    // missing there too.
    const Case cases[] = {
        {"good", makeBmp({}, pixel), FailureKind::none},
        {"short, no signature", std::vector<uint8_t>(17, 0), FailureKind::unknownFormat},
        {"short, signed", {'B', 'M', 0, 0, 0}, FailureKind::truncated},
        {"bit depth", makeBmp({.bitsPerPixel = 30000}, pixel), FailureKind::variantNotRead},
        {"zero height", makeBmp({.height = 0}, pixel), FailureKind::damaged},
        {"limit plus one", makeBmp({.width = 1 << 14, .height = (1 << 14) + 1}, pixel), FailureKind::tooManyPixels},
        {"at the limit, cut off", makeBmp({.width = 1 << 14, .height = 1 << 14}, pixel), FailureKind::truncated},
    };
    for (const Case& c : cases) {
        // A fresh output for each case keeps one result from affecting the next.
        DecodedPicture out;
        EXPECT_EQ(decodeBmp(c.bytes, out).kind, c.kind) << c.what;
    }
}

TEST_F(Loaders, AFileNamedByAFolderOrNothingFails) {
    // Both failing calls share this image, which must still be empty, as it was when constructed.
    Image image;
    EXPECT_EQ(image.loadTrueColor(folder.path().c_str()), -1);
    EXPECT_EQ(image.loadTrueColor(nullptr), -1);
    EXPECT_EQ(image.width, 0);
    EXPECT_TRUE(image.pixels.empty());
}

}  // namespace
