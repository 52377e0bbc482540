// Every file of the public BMP test suite, through the loaders, against the suite's reference
// pictures. The suite lives beside the source tree; without it these tests skip, except in CI.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "image/image.h"
#include "support/load_outcome.h"
#include "support/pam_picture.h"

using namespace colorquant;

namespace {

namespace fs = std::filesystem;

// Each row of the table becomes one test that loads its file with loadTrueColor into a picture
// already holding a marker, then follows the row's outcome. A rejected file must leave the marker
// as it was and be refused by the other three loaders as well. A decoded file is compared with its
// reference picture where the row names one, and after that with what loadPalette makes of the
// same file. A last test walks the suite's folders and looks for .bmp files that have no row. Both
// tests check that the suite is present before they touch it.
const fs::path kSuite = COLORQUANT_BMPSUITE_DIR;

enum class Outcome { decode, reject };

// A decode row with an empty reference, such as b/badrle.bmp, still has to load, give width times
// height pixels and pass the loadPalette check; just the comparison with a reference picture is
// left out.
struct SuiteCase {
    const char* file;       // relative to the suite
    Outcome outcome;
    const char* reference;  // relative to the suite's ref/ folder, without .pam; "" for none
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// SuiteCase. Without it a failing case would be printed as the raw bytes of the struct, which are
// mostly pointer values.
void PrintTo(const SuiteCase& c, std::ostream* os) { *os << c.file; }

// Where the suite allows a choice, the table records the one this reader makes: undefined RLE
// pixels are black, alpha is dropped, out-of-range palette indices are black, runs and deltas
// past the edges are clipped.
const SuiteCase kCases[] = {
    {"g/pal1.bmp", Outcome::decode, "g/pal1"},
    {"g/pal1bg.bmp", Outcome::decode, "g/pal1bg"},
    {"g/pal1wb.bmp", Outcome::decode, "g/pal1wb"},
    {"g/pal4.bmp", Outcome::decode, "g/pal4"},
    {"g/pal4gs.bmp", Outcome::decode, "g/pal4gs"},
    {"g/pal4rle.bmp", Outcome::decode, "g/pal4rle"},
    {"g/pal8-0.bmp", Outcome::decode, "g/pal8-0"},
    {"g/pal8.bmp", Outcome::decode, "g/pal8"},
    {"g/pal8gs.bmp", Outcome::decode, "g/pal8gs"},
    {"g/pal8nonsquare.bmp", Outcome::decode, "g/pal8nonsquare"},
    {"g/pal8os2.bmp", Outcome::decode, "g/pal8os2"},
    {"g/pal8rle.bmp", Outcome::decode, "g/pal8rle"},
    {"g/pal8topdown.bmp", Outcome::decode, "g/pal8topdown"},
    {"g/pal8v4.bmp", Outcome::decode, "g/pal8v4"},
    {"g/pal8v5.bmp", Outcome::decode, "g/pal8v5"},
    {"g/pal8w124.bmp", Outcome::decode, "g/pal8w124"},
    {"g/pal8w125.bmp", Outcome::decode, "g/pal8w125"},
    {"g/pal8w126.bmp", Outcome::decode, "g/pal8w126"},
    {"g/rgb16-565.bmp", Outcome::decode, "g/rgb16-565"},
    {"g/rgb16-565pal.bmp", Outcome::decode, "g/rgb16-565pal"},
    {"g/rgb16.bmp", Outcome::decode, "g/rgb16"},
    {"g/rgb16bfdef.bmp", Outcome::decode, "g/rgb16bfdef"},
    {"g/rgb24.bmp", Outcome::decode, "g/rgb24"},
    {"g/rgb24pal.bmp", Outcome::decode, "g/rgb24pal"},
    {"g/rgb32.bmp", Outcome::decode, "g/rgb32"},
    {"g/rgb32bf.bmp", Outcome::decode, "g/rgb32bf"},
    {"g/rgb32bfdef.bmp", Outcome::decode, "g/rgb32bfdef"},

    {"q/pal1huffmsb.bmp", Outcome::reject, ""},
    {"q/pal1p1.bmp", Outcome::decode, "q/pal1p1"},
    {"q/pal2.bmp", Outcome::decode, "q/pal2"},
    {"q/pal2color.bmp", Outcome::decode, "q/pal2color"},
    {"q/pal4rlecut.bmp", Outcome::decode, "q/pal4rlecut-black"},
    {"q/pal4rletrns.bmp", Outcome::decode, "q/pal4rletrns-black"},
    {"q/pal8offs.bmp", Outcome::decode, "q/pal8offs"},
    {"q/pal8os2-hs.bmp", Outcome::decode, "q/pal8os2-hs"},
    {"q/pal8os2-sz.bmp", Outcome::decode, "q/pal8os2-sz"},
    {"q/pal8os2sp.bmp", Outcome::decode, "q/pal8os2sp"},
    {"q/pal8os2v2-16.bmp", Outcome::decode, "q/pal8os2v2-16"},
    {"q/pal8os2v2-40sz.bmp", Outcome::decode, "q/pal8os2v2-40sz"},
    {"q/pal8os2v2-sz.bmp", Outcome::decode, "q/pal8os2v2-sz"},
    {"q/pal8os2v2.bmp", Outcome::decode, "q/pal8os2v2"},
    {"q/pal8oversizepal.bmp", Outcome::decode, "q/pal8oversizepal"},
    {"q/pal8rlecut.bmp", Outcome::decode, "q/pal8rlecut-black"},
    {"q/pal8rletrns.bmp", Outcome::decode, "q/pal8rletrns-black"},
    {"q/rgb16-231.bmp", Outcome::decode, "q/rgb16-231"},
    {"q/rgb16-3103.bmp", Outcome::decode, "q/rgb16-3103"},
    {"q/rgb16faketrns.bmp", Outcome::decode, "q/rgb16faketrns"},
    {"q/rgb24jpeg.bmp", Outcome::reject, ""},
    {"q/rgb24largepal.bmp", Outcome::decode, "q/rgb24largepal"},
    {"q/rgb24lprof.bmp", Outcome::decode, "q/rgb24lprof"},
    {"q/rgb24png.bmp", Outcome::reject, ""},
    {"q/rgb24prof.bmp", Outcome::decode, "q/rgb24prof"},
    {"q/rgb24rle24.bmp", Outcome::reject, ""},
    {"q/rgb32-111110.bmp", Outcome::decode, "q/rgb32-111110"},
    {"q/rgb32-7187.bmp", Outcome::decode, "q/rgb32-7187"},
    {"q/rgb32-xbgr.bmp", Outcome::decode, "q/rgb32-xbgr"},
    {"q/rgb32fakealpha.bmp", Outcome::decode, "q/rgb32fakealpha"},
    {"q/rgb32h52.bmp", Outcome::decode, "q/rgb32h52"},
    {"q/rgba16-1924.bmp", Outcome::decode, "q/rgba16-1924"},
    {"q/rgba16-4444.bmp", Outcome::decode, "q/rgba16-4444"},
    {"q/rgba16-5551.bmp", Outcome::decode, "q/rgba16-5551"},
    {"q/rgba32-1.bmp", Outcome::decode, "q/rgba32-1"},
    {"q/rgba32-1010102.bmp", Outcome::decode, "q/rgba32-1010102"},
    {"q/rgba32-2.bmp", Outcome::decode, "q/rgba32-2"},
    {"q/rgba32-61754.bmp", Outcome::decode, "q/rgba32-61754"},
    {"q/rgba32-81284.bmp", Outcome::decode, "q/rgba32-81284"},
    {"q/rgba32abf.bmp", Outcome::decode, "q/rgba32abf"},
    {"q/rgba32h56.bmp", Outcome::decode, "q/rgba32h56"},
    {"q/rgba64.bmp", Outcome::reject, ""},

    {"b/badbitcount.bmp", Outcome::reject, ""},
    {"b/badbitssize.bmp", Outcome::decode, "g/pal1"},
    {"b/baddens1.bmp", Outcome::decode, "g/pal1"},
    {"b/baddens2.bmp", Outcome::decode, "g/pal1"},
    {"b/badfilesize.bmp", Outcome::decode, "g/pal1"},
    {"b/badheadersize.bmp", Outcome::reject, ""},
    {"b/badpalettesize.bmp", Outcome::decode, ""},
    {"b/badplanes.bmp", Outcome::reject, ""},
    {"b/badrle.bmp", Outcome::decode, ""},
    {"b/badrle4.bmp", Outcome::decode, ""},
    {"b/badrle4bis.bmp", Outcome::decode, ""},
    {"b/badrle4ter.bmp", Outcome::decode, ""},
    {"b/badrlebis.bmp", Outcome::decode, ""},
    {"b/badrleter.bmp", Outcome::decode, ""},
    {"b/badwidth.bmp", Outcome::reject, ""},
    {"b/pal8badindex.bmp", Outcome::decode, ""},
    {"b/reallybig.bmp", Outcome::reject, ""},
    {"b/rgb16-880.bmp", Outcome::decode, "b/rgb16-880"},
    {"b/rletopdown.bmp", Outcome::reject, ""},
    {"b/shortfile.bmp", Outcome::reject, ""},

    {"x/ba-bm.bmp", Outcome::reject, ""},
};

// The g folder answers for the whole suite: without it the suite counts as missing, even if the
// other folders are there.
bool suitePresent() { return fs::is_directory(kSuite / "g"); }

// A missing suite is a skip on a user's machine, where it is optional, and a failure in CI,
// where it is always put beside the checkout.
#define REQUIRE_SUITE()                                                                           \
    do {                                                                                          \
        if (!suitePresent()) {                                                                    \
            const char* ci = std::getenv("CI");                                                   \
            if (ci != nullptr && std::string(ci) == "true") FAIL() << "BMP suite missing: " << kSuite; \
            GTEST_SKIP() << "BMP suite not found at " << kSuite << "; suite tests skipped";       \
        }                                                                                         \
    } while (false)

// Colors only: the loaders draw every picture opaque, so alpha is not compared.
::testing::AssertionResult matchesReference(const Image& image, const PamPicture& ref) {
    // The sizes must agree before any pixel is read, because the loops run over the image's size
    // while the second index below is built from the reference's.
    if (image.width != ref.width || image.height != ref.height) {
        return ::testing::AssertionFailure() << "size " << image.width << "x" << image.height << ", reference "
                                             << ref.width << "x" << ref.height;
    }
    size_t mismatches = 0;
    std::ostringstream first;
    for (int32_t y = 0; y < image.height; ++y) {
        for (int32_t x = 0; x < image.width; ++x) {
            const Pixel p = image.pixels[static_cast<size_t>(y * image.width + x)];
            // The image stores its bottom row first and the reference its top row first, so the
            // rows are paired in reverse: with a height of 64, image row 0 meets reference row 63.
            // The factor 4 steps over the four bytes of a reference pixel, of which the last,
            // alpha, is not looked at.
            const uint8_t* r = &ref.rgba[static_cast<size_t>(((ref.height - 1 - y) * ref.width + x) * 4)];
            if (p.red == r[0] && p.green == r[1] && p.blue == r[2]) continue;
            // Just the first differing pixel is described and the others are counted, so a picture
            // that is wrong throughout still gives a message of one line.
            if (mismatches++ == 0) {
                first << "(" << x << "," << y << ") is " << int{p.red} << "," << int{p.green} << "," << int{p.blue}
                      << ", reference " << int{r[0]} << "," << int{r[1]} << "," << int{r[2]};
            }
        }
    }
    if (mismatches == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << mismatches << " pixels differ; first: pixel " << first.str() << " (bottom row 0)";
}

// Every paletted file of the suite, and no other, is named pal*, bad* or rle*.
bool isPaletteFile(const std::string& file) {
    // The folder is dropped but the extension stays, which does no harm to a test of prefixes. So
    // g/pal8.bmp counts as paletted, while g/rgb24pal.bmp does not, since its name starts with rgb
    // although it has pal in it.
    const std::string stem = fs::path(file).filename().string();
    return stem.starts_with("pal") || stem.starts_with("bad") || stem.starts_with("rle");
}

class BmpSuite : public ::testing::TestWithParam<SuiteCase> {};

TEST_P(BmpSuite, LoadsAsTheTableSays) {
    REQUIRE_SUITE();
    const SuiteCase& c = GetParam();
    const std::string path = (kSuite / c.file).string();
    // The image starts with known contents so that a load that fails halfway and has already
    // changed something is noticed below.
    Image image = markerPicture();

    const int result = image.loadTrueColor(path.c_str());
    // A refusal has to be the same through all four loaders. The early return keeps a rejected
    // file away from the size and color checks, which make sense for a loaded picture alone.
    if (c.outcome == Outcome::reject) {
        EXPECT_EQ(result, -1);
        EXPECT_TRUE(isMarkerPicture(image));
        Image other;
        EXPECT_EQ(other.loadPalette(path.c_str()), -1);
        EXPECT_EQ(other.loadReduced(path.c_str()), -1);
        EXPECT_EQ(other.loadReddened(path.c_str()), -1);
        return;
    }
    ASSERT_EQ(result, 0);
    // This has to hold before matchesReference runs, since that indexes pixels by width and height
    // without a bounds check. The factors are widened first so that the product cannot overflow 32
    // bits.
    ASSERT_EQ(image.pixels.size(), static_cast<size_t>(image.width) * static_cast<size_t>(image.height));
    if (*c.reference != '\0') {
        PamPicture ref;
        // The reference g/pal1 is read from ref/g/pal1.pam under the suite. A reference that
        // cannot be read ends the test here, as comparing with an empty picture would only add a
        // misleading size failure.
        ASSERT_TRUE(readPam(kSuite / "ref" / (std::string(c.reference) + ".pam"), ref)) << c.reference;
        EXPECT_TRUE(matchesReference(image, ref));
    }
    // The palette loader reads exactly the paletted files, and sees the same colors.
    Image viaPalette;
    // For the paletted files without a reference, this agreement between two loaders is the one
    // check on the colors themselves.
    if (isPaletteFile(c.file)) {
        ASSERT_EQ(viaPalette.loadPalette(path.c_str()), 0);
        EXPECT_EQ(viaPalette.pixels.size(), image.pixels.size());
        // The vectors are compared inside EXPECT_TRUE so that a mismatch does not print their
        // pixels; the line above already tells a difference in size.
        EXPECT_TRUE(viaPalette.pixels == image.pixels);
    } else {
        // A file without a paletted name has to be refused here even though loadTrueColor has just
        // read it.
        EXPECT_EQ(viaPalette.loadPalette(path.c_str()), -1);
    }
}

// GoogleTest accepts only letters, digits and underscores in the name of a parameterized case, and
// the names must be unique. So g/pal8-0.bmp becomes g_pal8_0_bmp; two files that differ in
// punctuation alone would clash.
std::string caseName(const ::testing::TestParamInfo<SuiteCase>& info) {
    std::string name = info.param.file;
    for (char& ch : name) {
        // The cast matters where char is signed: isalnum is undefined for negative values other
        // than EOF.
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Files, BmpSuite, ::testing::ValuesIn(kCases), caseName);

// A file added to the suite gets a line in the table, so no file goes untested.
TEST(BmpSuiteTable, ListsEveryFileOfTheSuite) {
    REQUIRE_SUITE();
    std::set<std::string> listed;
    // The names are stored as strings, so the lookup below compares text and not the addresses of
    // the table's literals.
    for (const SuiteCase& c : kCases) listed.insert(c.file);
    for (const char* folder : {"g", "q", "b", "x"}) {
        // The iterator throws when a folder cannot be opened, so all four have to exist for this
        // test to pass. It does not go down into subfolders.
        for (const fs::directory_entry& entry : fs::directory_iterator(kSuite / folder)) {
            if (entry.path().extension() != ".bmp") continue;
            const std::string file = std::string(folder) + "/" + entry.path().filename().string();
            // EXPECT lets the walk go on, so one run names all the files that lack a row.
            EXPECT_TRUE(listed.count(file) == 1) << file << " has no line in the table";
        }
    }
}

}  // namespace
