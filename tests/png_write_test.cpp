// Indexed PNG out: what libpng's own reader and ours find in the file is the palette and the
// indices written (entries perhaps reordered, every pixel keeping its color), at the smallest
// bit depth and with tRNS only as long as the translucent entries; and a file is written whole
// or not at all.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "colorquant/picture_file.h"
#include "image/formats/over_white.h"
#include "image/formats/picture_formats.h"
#include "image/png_write/indexed_png.h"
#include "support/small_disk.h"
#include "support/temp_folder.h"

using namespace colorquant;
namespace fs = std::filesystem;

namespace {

// What an indexed PNG holds, as libpng reads it without any transform.
struct StoredPng {
    // Read from the file's header before rows are unpacked, so it stays the stored depth even
    // though indices below hold one a byte.
    int bitDepth = 0;
    int colorType = 0;
    std::vector<Rgba> palette;  // alpha from tRNS
    int transparencyCount = 0;  // entries in tRNS, 0 without the chunk
    std::vector<uint8_t> indices;
    // Set as the last step of readStored: an error anywhere before that leaves it false, with the
    // other fields filled as far as the reading came.
    bool ok = false;
};

// Borrows the bytes, which must outlive the reading. offset stays at or below the size, and the
// check in readMemory relies on that.
struct MemoryReader {
    const std::vector<uint8_t>* bytes;
    size_t offset;
};

void readMemory(png_structp png, png_bytep out, size_t count) {
    auto* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
    // Written as a subtraction because offset + count could overflow, while size - offset cannot
    // wrap. png_error does not return: it jumps to the setjmp in readStored, so nothing is copied
    // from a request that runs past the end.
    if (count > reader->bytes->size() - reader->offset) png_error(png, "cut short");
    std::memcpy(out, reader->bytes->data() + reader->offset, count);
    reader->offset += count;
}

// Unpacks rows of 1, 2 or 4 bits to one index a byte, leftmost pixel in the highest bits.
void readStored(png_structp png, png_infop info, StoredPng* stored) {
    // A libpng error comes back here with a nonzero value and ends the function with ok still
    // false. The libpng structs belong to the caller, which frees them on either way out.
    if (setjmp(png_jmpbuf(png))) return;
    png_read_info(png, info);
    // Reads the chunks up to the first IDAT, so the palette and tRNS are known before a row is
    // touched.
    stored->bitDepth = png_get_bit_depth(png, info);
    stored->colorType = png_get_color_type(png, info);
    png_colorp colors = nullptr;
    int count = 0;
    png_get_PLTE(png, info, &colors, &count);
    png_bytep alphas = nullptr;
    // Without the chunk the count stays 0 and alphas stays null, which the loop below never reads
    // because i < 0 does not hold.
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_get_tRNS(png, info, &alphas, &stored->transparencyCount, nullptr);
    for (int i = 0; i < count; ++i) {
        // tRNS may be shorter than the palette, and the entries past its end are opaque: with 5
        // colors and 2 alphas, entries 0 and 1 take theirs and entries 2 to 4 get 255.
        stored->palette.push_back(Rgba{colors[i].red, colors[i].green, colors[i].blue,
                                       i < stored->transparencyCount ? alphas[i] : uint8_t{255}});
    }
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    // Widens packed indices to a byte each without scaling them. It must come before
    // png_read_update_info, which puts it into effect; without it a row of 37 one-bit pixels would
    // fill 5 bytes instead of 37.
    png_set_packing(png);
    png_read_update_info(png, info);
    // Widened to size_t first, so that the product is not worked out in 32 bits.
    stored->indices.resize(size_t{width} * height);
    for (png_uint_32 y = 0; y < height; ++y) png_read_row(png, stored->indices.data() + size_t{y} * width, nullptr);
    // Reads on to IEND, so a file damaged or cut short after its last row does not count as ok
    // either.
    png_read_end(png, nullptr);
    stored->ok = true;
}

// The setjmp lives in readStored, a call below this one, so an error unwinds to there and this
// function goes on to free the structs. The null handlers leave errors to libpng's defaults, which
// print the message and jump.
StoredPng readWithLibpng(const std::vector<uint8_t>& bytes) {
    StoredPng stored;
    MemoryReader reader{&bytes, 0};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_read_fn(png, &reader, readMemory);
    readStored(png, info, &stored);
    png_destroy_read_struct(&png, &info, nullptr);
    return stored;
}

// A file that cannot be opened gives an empty vector, not an error, so comparisons with expected
// bytes are what catch it.
std::vector<uint8_t> fileBytes(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

// entries colors, the first translucent ones (alpha 0 for the first, then partial) where asked;
// the indices reach every entry in a random order.
Result indexedPicture(int32_t width, int32_t height, size_t entries, size_t translucent, unsigned seed) {
    Result result;
    result.width = width;
    result.height = height;
    for (size_t i = 0; i < entries; ++i) {
        const auto v = static_cast<unsigned>(i);
        // 37 is odd, so v * 37 + 5 gives a different red for each of up to 256 entries and no two
        // entries share a color. The remainder by 255 is at most 254, so a translucent entry
        // cannot turn out opaque: alphas run 0, 60, 120, 180, 240, 45, and reach 0 again at entry
        // 17 (1020 = 4 * 255).
        result.palette.push_back(Rgba{static_cast<uint8_t>(v * 37 + 5), static_cast<uint8_t>(v * 91), static_cast<uint8_t>(255 - v),
                                      i < translucent ? static_cast<uint8_t>(i * 60 % 255) : uint8_t{255}});
    }
    std::mt19937 random(seed);
    result.indices.resize(size_t(width) * size_t(height));
    for (size_t i = 0; i < result.indices.size(); ++i) {
        // The first pixels take each index once, so every entry is in use provided there are at
        // least as many pixels as entries.
        result.indices[i] = static_cast<uint8_t>(i < entries ? i : random() % entries);
    }
    // Spreads those first indices over the picture, which would otherwise begin with a plain run
    // of 0, 1, 2 and so on.
    std::shuffle(result.indices.begin(), result.indices.end(), random);
    return result;
}

struct RoundTrip {
    size_t entries;
    // Also the expected length of tRNS, which covers entries from 0 up to the last translucent
    // one.
    size_t translucent;  // among them, placed first
    // 1 bit holds 2 entries, 2 bits hold 4, 4 bits hold 16 and 8 bits hold 256.
    int bitDepth;        // the smallest that holds them
    int32_t height = 23;  // over 256 rows the layout is chosen on a sample of them
};

// Sizes on both sides of each change of depth (2 and 3, 4 and 5, 16 and 17) and the full 256, with
// no, some or only translucent entries. The two of 700 rows reach the layout chosen from a sample.
const RoundTrip kRoundTrips[] = {
    {1, 0, 1},   {2, 0, 1},  {2, 1, 1},  {3, 0, 2},   {4, 2, 2},     {5, 0, 4},    {16, 0, 4},
    {16, 16, 4}, {17, 0, 8}, {17, 3, 8}, {255, 0, 8}, {256, 100, 8}, {256, 256, 8},
    {4, 1, 2, 700}, {200, 20, 8, 700},
};

class IndexedRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

// Odd sizes, so that packed rows end inside a byte.
TEST_P(IndexedRoundTrip, LibpngReadsEveryPixelInItsColorAtTheSmallestDepth) {
    const RoundTrip& c = GetParam();
    // 37 pixels leave spare bits in the last byte of a row at each depth below 8: 37 bits in 5
    // bytes, 74 bits in 10, 148 bits in 19.
    const Result written = indexedPicture(37, c.height, c.entries, c.translucent, 7);
    std::vector<uint8_t> png;
    ASSERT_EQ(encodeIndexedPng(written, png), Error::none);
    const StoredPng stored = readWithLibpng(png);
    ASSERT_TRUE(stored.ok);
    EXPECT_EQ(stored.colorType, PNG_COLOR_TYPE_PALETTE);
    EXPECT_EQ(stored.bitDepth, c.bitDepth);
    EXPECT_EQ(stored.transparencyCount, static_cast<int>(c.translucent));
    std::vector<Rgba> sortedWritten = written.palette, sortedStored = stored.palette;
    // All four channels go into the key, so entries that differ in alpha alone still have one
    // fixed order, and equal keys mean equal entries.
    const auto key = [](const Rgba& e) { return uint32_t{e.r} << 24 | uint32_t{e.g} << 16 | uint32_t{e.b} << 8 | e.a; };
    const auto byKey = [&](const Rgba& l, const Rgba& r) { return key(l) < key(r); };
    // Sorting both sides takes the order out of the comparison: an entry lost, added or changed
    // still shows, a moved one does not.
    std::sort(sortedWritten.begin(), sortedWritten.end(), byKey);
    std::sort(sortedStored.begin(), sortedStored.end(), byKey);
    EXPECT_EQ(sortedStored, sortedWritten) << "the stored palette is the written one, reordered";
    ASSERT_EQ(stored.indices.size(), written.indices.size());
    for (size_t i = 0; i < written.indices.size(); ++i) {
        // Compares colors and not indices, since the writer may renumber the entries. Together
        // with the sorted palettes this shows that indices and entries were moved alike.
        ASSERT_EQ(stored.palette[stored.indices[i]], written.palette[written.indices[i]]) << "pixel " << i;
    }
}

// The same file through this program's own PNG decoder, which shows alpha over white.
TEST_P(IndexedRoundTrip, OurDecoderShowsEveryPixelInItsColor) {
    const RoundTrip& c = GetParam();
    const Result written = indexedPicture(37, c.height, c.entries, c.translucent, 11);
    std::vector<uint8_t> png;
    ASSERT_EQ(encodeIndexedPng(written, png), Error::none);
    DecodedPicture decoded;
    Failure failure;
    ASSERT_FALSE((failure = decodePictureFormat(PictureFormat::png, png, DecodeLimits{}, decoded)).failed());
    EXPECT_TRUE(decoded.paletted);
    ASSERT_EQ(decoded.width, 37);
    ASSERT_EQ(decoded.height, c.height);
    for (int32_t y = 0; y < c.height; ++y) {
        for (int32_t x = 0; x < 37; ++x) {
            // The written indices run top row first, the decoded pixels bottom row first: with 23
            // rows, y = 0 is found in decoded row 22, from pixel 814 on.
            const Rgba& color = written.palette[written.indices[size_t(y) * 37 + size_t(x)]];
            // Decoded rows are stored bottom row first.
            const Pixel shown = decoded.pixels[size_t(c.height - 1 - y) * 37 + size_t(x)];
            // The blend is taken from overWhite, so this test checks that pixels and entries match
            // and relies on overWhite for the shade itself.
            const Pixel expected = overWhite(color.r, color.g, color.b, color.a);
            ASSERT_TRUE(shown.red == expected.red && shown.green == expected.green && shown.blue == expected.blue)
                << x << "," << y;
        }
    }
}

// GoogleTest wants names that are unique and made of letters, digits and underscores, so the
// numbers are joined by words, as in 4Entries1Translucent700Rows.
INSTANTIATE_TEST_SUITE_P(PaletteSizes, IndexedRoundTrip, ::testing::ValuesIn(kRoundTrips), [](const auto& test) {
    return std::to_string(test.param.entries) + "Entries" + std::to_string(test.param.translucent) + "Translucent" +
           std::to_string(test.param.height) + "Rows";
});

// Stored as given, a palette whose translucent entries come first is the file's exactly, with
// the very indices written; reordered, the translucent entries still come first.
TEST(IndexedPngOrder, EachOrderKeepsTheColorsAndPutsTranslucentEntriesFirst) {
    Result written = indexedPicture(64, 9, 40, 0, 3);
    // Three translucent entries scattered among opaque ones, the last entry included, each with an
    // alpha of its own. None is in front, so the writer has to move them in every order.
    for (const size_t at : {5u, 17u, 39u}) written.palette[at].a = static_cast<uint8_t>(at);
    std::vector<PaletteEntry> palette;
    for (const Rgba& e : written.palette) palette.push_back(PaletteEntry{e.r, e.g, e.b, e.a});
    // asGiven is among them on purpose: even there the translucent entries must be brought to the
    // front, or tRNS would have to reach entry 39.
    for (const PaletteOrder order : {PaletteOrder::asGiven, PaletteOrder::byUse, PaletteOrder::byLightness}) {
        PngSettings settings;
        settings.order = order;
        std::vector<uint8_t> png;
        const Failure encoded = indexedPngBytes(IndexedRows{64, 9, palette, written.indices}, settings, png);
        ASSERT_FALSE(encoded.failed());
        const StoredPng stored = readWithLibpng(png);
        ASSERT_TRUE(stored.ok);
        EXPECT_EQ(stored.transparencyCount, 3);
        // The test is an equality of two conditions: entries 0 to 2 must be translucent and, just
        // as much, those from 3 on must be opaque.
        for (size_t i = 0; i < stored.palette.size(); ++i) EXPECT_EQ(stored.palette[i].a != 255, i < 3) << i;
        for (size_t i = 0; i < written.indices.size(); ++i) {
            ASSERT_EQ(stored.palette[stored.indices[i]], written.palette[written.indices[i]]);
        }
    }
    // Clears the alphas set above; entries 5, 17 and 39 would otherwise still have to move, and
    // the palette could not come back unchanged.
    for (Rgba& entry : written.palette) entry.a = 255;
    written.palette[0].a = 0;
    // palette is a copy made before the alphas changed, so it is filled again from the changed
    // entries.
    palette.clear();
    for (const Rgba& e : written.palette) palette.push_back(PaletteEntry{e.r, e.g, e.b, e.a});
    PngSettings asGiven;
    asGiven.order = PaletteOrder::asGiven;
    std::vector<uint8_t> png;
    const Failure encoded = indexedPngBytes(IndexedRows{64, 9, palette, written.indices}, asGiven, png);
    ASSERT_FALSE(encoded.failed());
    const StoredPng stored = readWithLibpng(png);
    // Only entry 0 is translucent now, and it comes first already.
    EXPECT_EQ(stored.palette, written.palette);
    // The one place where indices are compared directly: with nothing to move, even their
    // numbering must survive.
    EXPECT_EQ(stored.indices, written.indices);
}

TEST(IndexedPngErrors, ResultsThatDoNotHoldTogetherAreRefused) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*spoil)(Result&);
        Error expected;
    };
    // Each case spoils a sound 8 x 4 picture of 4 entries and 32 indices. Some break two rules at
    // once and so fix which error wins: the empty Result has no palette either but must give
    // emptyResult, and 2^30 pixels over 32 indices must give tooManyPixels, not
    // indexCountMismatch. Index 4 is the first one past entries 0 to 3.
    const Case cases[] = {
        {"no palette", [](Result& r) { r.palette.clear(); }, Error::badPaletteSize},
        {"257 entries", [](Result& r) { r.palette.resize(257); }, Error::badPaletteSize},
        {"an index past the palette", [](Result& r) { r.indices[17] = 4; }, Error::indexPastPalette},
        {"fewer indices than pixels", [](Result& r) { r.indices.pop_back(); }, Error::indexCountMismatch},
        {"no width", [](Result& r) { r.width = 0; }, Error::emptyResult},
        {"negative height", [](Result& r) { r.height = -4; }, Error::emptyResult},
        {"nothing at all", [](Result& r) { r = Result{}; }, Error::emptyResult},
        {"more pixels than held", [](Result& r) { r.width = r.height = 1 << 15; }, Error::tooManyPixels},
    };
    for (const Case& c : cases) {
        Result result = indexedPicture(8, 4, 4, 0, 1);
        c.spoil(result);
        // Starts out filled, so that a refused call which cleared or partly wrote the output would
        // be noticed.
        std::vector<uint8_t> png{1, 2, 3};
        EXPECT_EQ(encodeIndexedPng(result, png), c.expected) << c.name;
        EXPECT_EQ(png, (std::vector<uint8_t>{1, 2, 3})) << c.name;
        TempFolder folder;
        EXPECT_EQ(writeIndexedPng(folder.file("out.png").c_str(), result), c.expected) << c.name;
        // A refused result must leave no file behind, not even an empty or temporary one.
        EXPECT_TRUE(fs::is_empty(folder.path())) << c.name;
    }
}

// A null path is the caller's mistake, said as the others are; it used to escape as an
// exception from the std::string made of it.
TEST(PngFileErrors, ANullPathIsAnError) {
    // The picture and the pixels below are sound, so the null path is the only thing to complain
    // about.
    const Result result = indexedPicture(8, 4, 4, 0, 1);
    const uint8_t pixels[12] = {};
    std::string why;
    EXPECT_EQ(writeIndexedPng(nullptr, result, {}, &why), Error::noPath);
    // No system call has failed here, so the reason is exactly the error's own text.
    EXPECT_EQ(why, errorText(Error::noPath));
    EXPECT_EQ(writeTrueColorPng(nullptr, ImageRows::rgb(pixels, 2, 2), {}, &why), Error::noPath);
    // Once more with why left out: the error must be returned without a place to put the text.
    EXPECT_EQ(writeTrueColorPng(nullptr, ImageRows::rgb(pixels, 2, 2), WriteOptions{true}), Error::noPath);
}

// ---- Writing files


// 256 entries at random: about 4 bytes a pixel's worth of nothing zlib can shrink.
Result noisePicture() { return indexedPicture(400, 400, 256, 0, 5); }

// Sorted because directory iteration has no set order. Listing every name lets the tests see a
// temporary file left behind as well as a missing one.
std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(IndexedPngFile, WrittenFileHoldsTheEncodedBytes) {
    TempFolder folder;
    const Result result = indexedPicture(50, 30, 20, 4, 2);
    std::string why;
    ASSERT_EQ(writeIndexedPng(folder.file("a.png").c_str(), result, {}, &why), Error::none) << why;
    std::vector<uint8_t> png;
    ASSERT_EQ(encodeIndexedPng(result, png), Error::none);
    // The file is compared with a second encoding of the same result, so this needs the encoder to
    // give the same bytes each time.
    EXPECT_EQ(fileBytes(folder.file("a.png")), png);
    EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"a.png"});
}

TEST(IndexedPngFile, AnExistingFileIsReplacedOnlyWhenAsked) {
    TempFolder folder;
    const fs::path path = folder.file("a.png");
    ASSERT_TRUE(writeFileBytes(path, {'o', 'l', 'd'}));
    const Result result = indexedPicture(5, 5, 2, 0, 2);
    std::string why;
    // Default options refuse a taken name; the next check shows that the refusal left the old
    // bytes alone.
    EXPECT_EQ(writeIndexedPng(path.c_str(), result, {}, &why), Error::fileExists);
    EXPECT_EQ(fileBytes(path), (std::vector<uint8_t>{'o', 'l', 'd'}));
    EXPECT_EQ(writeIndexedPng(path.c_str(), result, WriteOptions{.replaceExisting = true}, &why), Error::none) << why;
    std::vector<uint8_t> png;
    ASSERT_EQ(encodeIndexedPng(result, png), Error::none);
    EXPECT_EQ(fileBytes(path), png);
    EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"a.png"});

    // Only a file is replaced: a FIFO (as a device such as /dev/null) or a folder keeps its name.
    const fs::path fifo = folder.file("pipe.png");
    // A FIFO with no reader blocks whoever opens it for writing in the ordinary way, so a writer
    // that tried to would hang this test instead of failing it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(writeIndexedPng(fifo.c_str(), result, WriteOptions{.replaceExisting = true}, &why), Error::fileExists);
    EXPECT_NE(why.find("not a regular file"), std::string::npos) << why;
    EXPECT_TRUE(fs::is_fifo(fifo));
    const fs::path sub = folder.file("sub.png");
    fs::create_directory(sub);
    // A folder in the way gives cannotWrite, where the FIFO gave fileExists, although replacing
    // was asked for in both cases.
    EXPECT_EQ(writeIndexedPng(sub.c_str(), result, WriteOptions{.replaceExisting = true}, &why), Error::cannotWrite);
    EXPECT_TRUE(fs::is_directory(sub));
    EXPECT_EQ(namesIn(folder.path()), (std::vector<std::string>{"a.png", "pipe.png", "sub.png"}));
}

// Past libpng's default limit of a million columns, as the pixel limit allows and the readers read.
TEST(IndexedPngFile, AWidePictureIsWrittenAsAnyOther) {
    TempFolder folder;
    // Three columns past that limit, in a single row, so the picture stays small and the order of
    // rows plays no part.
    const int32_t width = 1'000'003;
    const Result result = indexedPicture(width, 1, 5, 0, 3);
    std::string why;
    ASSERT_EQ(writeIndexedPng(folder.file("wide.png").c_str(), result, {}, &why), Error::none) << why;
    Picture indexed;
    ASSERT_EQ(readPicture(folder.file("wide.png").c_str(), indexed, &why), Error::none) << why;
    ASSERT_EQ(indexed.width, width);
    // No entry is translucent, so the pixels read back should be the palette colors themselves
    // with no blending.
    const std::vector<uint8_t> expected = expandToRgb(result);
    EXPECT_TRUE(indexed.pixels == expected);

    // The same pixels again as true color, so that the other writer meets the wide row too. rows
    // points into expected, which has to stay alive.
    const ImageRows rows = ImageRows::rgb(expected.data(), width, 1);
    ASSERT_EQ(writeTrueColorPng(folder.file("wide-rgb.png").c_str(), rows, {}, &why), Error::none) << why;
    Picture trueColor;
    ASSERT_EQ(readPicture(folder.file("wide-rgb.png").c_str(), trueColor, &why), Error::none) << why;
    EXPECT_TRUE(trueColor.pixels == expected);
}

// Writers racing for one name without replacing: exactly one of them wins, and the file is
// that one's whole.
TEST(IndexedPngFile, RacingWritersNeverReplaceEachOther) {
    // Who wins depends on timing, so the race is run 20 times, each in a fresh folder where the
    // name is free.
    for (int round = 0; round < 20; ++round) {
        TempFolder folder;
        const std::string path = folder.file("a.png").string();
        std::vector<Result> results;
        // 16 to 19 entries and different seeds: the four files differ, so the bytes tell whose
        // file it is.
        for (unsigned i = 0; i < 4; ++i) results.push_back(indexedPicture(64, 64, 16 + i, 0, i));
        std::vector<Error> errors(results.size());
        std::vector<std::thread> writers;
        for (size_t i = 0; i < results.size(); ++i) {
            // i is captured by value because the loop goes on changing it. Each thread writes only
            // its own slot of errors, which was sized beforehand, so no lock is needed.
            writers.emplace_back([&, i] { errors[i] = writeIndexedPng(path.c_str(), results[i]); });
        }
        for (std::thread& writer : writers) writer.join();
        // Looking for the file only at the start could not promise this, as two writers may both
        // find the name free; the refusal has to hold at the moment the name is taken. It is an
        // ASSERT because the search for the winner below needs one.
        ASSERT_EQ(std::count(errors.begin(), errors.end(), Error::none), 1) << round;
        EXPECT_EQ(std::count(errors.begin(), errors.end(), Error::fileExists), 3) << round;
        const size_t winner = static_cast<size_t>(std::find(errors.begin(), errors.end(), Error::none) - errors.begin());
        std::vector<uint8_t> png;
        ASSERT_EQ(encodeIndexedPng(results[winner], png), Error::none);
        // Equal to the winner's whole encoding, so no loser's bytes were mixed in.
        EXPECT_EQ(fileBytes(path), png);
        EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"a.png"});
    }
}

// Each failure to write leaves the folder as it was and says why in the system's words.
TEST(IndexedPngFile, AFailedWriteLeavesNothingAndSaysWhy) {
    TempFolder folder;
    // 160,000 random one-byte indices hardly compress, so the file cannot fit on the 64 kB disks
    // below.
    const Result result = noisePicture();
    std::string why;
    // A missing parent folder is reported and not created, which the empty folder afterwards
    // confirms.
    EXPECT_EQ(writeIndexedPng(folder.file("missing/a.png").c_str(), result, {}, &why), Error::noSuchFolder);
    EXPECT_NE(why.find("No such file or directory"), std::string::npos) << why;
    EXPECT_TRUE(fs::is_empty(folder.path()));

    const fs::path full = folder.file("full");
    fs::create_directory(full);
    {
        SmallDisk disk(full, "size=64k");
        // GTEST_SKIP leaves the whole test, so the read-only part below is skipped too; the
        // missing folder has been checked by then.
        if (!disk.mounted()) GTEST_SKIP() << "cannot mount a small disk (not root?)";
        ASSERT_TRUE(writeFileBytes(full / "kept.png", {'k', 'e', 'p', 't'}));
        EXPECT_EQ(writeIndexedPng((full / "a.png").c_str(), result, {}, &why), Error::diskFull);
        EXPECT_NE(why.find("No space left on device"), std::string::npos) << why;
        // With replacing allowed, the old file must still outlive a write that runs out of space,
        // so it may not be truncated or removed before the new one is complete.
        EXPECT_EQ(writeIndexedPng((full / "kept.png").c_str(), result, WriteOptions{.replaceExisting = true}, &why),
                  Error::diskFull);
        EXPECT_EQ(namesIn(full), std::vector<std::string>{"kept.png"});
        EXPECT_EQ(fileBytes(full / "kept.png"), (std::vector<uint8_t>{'k', 'e', 'p', 't'}));
    }
    const fs::path locked = folder.file("locked");
    fs::create_directory(locked);
    {
        // Root writes through any mode bits: a read-only file system refuses everyone.
        SmallDisk disk(locked, "size=64k", MS_RDONLY);
        // A mount has already worked above, so failing here is an error and not a reason to skip.
        ASSERT_TRUE(disk.mounted());
        // A read-only file system counts as permissionDenied, while the text keeps the system's
        // more exact words.
        EXPECT_EQ(writeIndexedPng((locked / "a.png").c_str(), result, {}, &why), Error::permissionDenied);
        EXPECT_NE(why.find("Read-only file system"), std::string::npos) << why;
        EXPECT_TRUE(fs::is_empty(locked));
    }
}

TEST(TrueColorPngFile, RowsOfEitherOrderAndStrideReadBackAsWritten) {
    for (const Channels channels : {Channels::rgb, Channels::rgba}) {
        for (const RowOrder order : {RowOrder::topDown, RowOrder::bottomUp}) {
            const int32_t width = 9, height = 5;
            // The value of Channels is its number of bytes a pixel, 3 or 4.
            const size_t size = static_cast<size_t>(channels);
            // Three bytes of padding end each row (30 bytes for rgb, 39 for rgba), so a writer
            // that took the rows as packed would drift from the second row on.
            const size_t stride = width * size + 3;
            std::vector<uint8_t> memory(stride * height);
            // 29 is odd and the memory is at most 195 bytes, so no two bytes are equal, padding
            // included: a pixel read from the wrong place shows. For rgba this also gives varied
            // alphas.
            for (size_t i = 0; i < memory.size(); ++i) memory[i] = static_cast<uint8_t>(i * 29 + 3);
            TempFolder folder;
            const ImageRows rows = ImageRows::withChannels(channels, memory.data(), width, height, stride, order);
            std::string why;
            ASSERT_EQ(writeTrueColorPng(folder.file("t.png").c_str(), rows, {}, &why), Error::none) << why;
            DecodedPicture decoded;
            Failure failure = decodePictureFormat(PictureFormat::png, fileBytes(folder.file("t.png")), DecodeLimits{}, decoded);
            ASSERT_FALSE(failure.failed());
            for (int32_t y = 0; y < height; ++y) {
                // y counts from the top of the picture. In bottomUp memory the top row is the last
                // of the 5, so y = 0 is memory row 4; the decoded picture is bottom row first
                // whatever the order of the source.
                const int32_t memoryRow = order == RowOrder::topDown ? y : height - 1 - y;
                for (int32_t x = 0; x < width; ++x) {
                    const uint8_t* p = memory.data() + size_t(memoryRow) * stride + size_t(x) * size;
                    // Rows without alpha count as opaque.
                    const Pixel expected = overWhite(p[0], p[1], p[2], size == 4 ? p[3] : 255);
                    const Pixel shown = decoded.pixels[size_t(height - 1 - y) * width + size_t(x)];
                    ASSERT_TRUE(shown.red == expected.red && shown.green == expected.green && shown.blue == expected.blue);
                }
            }
        }
    }
    const uint8_t pixel[3] = {1, 2, 3};
    TempFolder folder;
    // Two rgb pixels need 6 bytes a row, and the stride given is 3.
    EXPECT_EQ(writeTrueColorPng(folder.file("t.png").c_str(), ImageRows::rgb(pixel, 2, 1, 3)), Error::shortStride);
    EXPECT_EQ(writeTrueColorPng(folder.file("t.png").c_str(), ImageRows::rgb(nullptr, 1, 1)), Error::noPixels);
    const uint8_t pixels[8] = {};
    // 2 is no value of Channels; the stride of 8 is ample, so only the channels can be at fault.
    EXPECT_EQ(writeTrueColorPng(folder.file("t.png").c_str(),
                                ImageRows::withChannels(static_cast<Channels>(2), pixels, 1, 1, 8)),
              Error::badChannels);
    // The stride of 4 covers the one pixel of 3 bytes, leaving the row order, neither topDown nor
    // bottomUp, as the only mistake.
    EXPECT_EQ(writeTrueColorPng(folder.file("t.png").c_str(), ImageRows::rgb(pixels, 1, 2, 4, static_cast<RowOrder>(2))),
              Error::badRowOrder);
    // The four refusals share one folder, so this shows that none of them created a file.
    EXPECT_TRUE(fs::is_empty(folder.path()));
}

}  // namespace
