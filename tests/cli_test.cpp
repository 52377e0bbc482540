// colorquant-quantize run as a user runs it, on real files in a folder of its own: what it
// writes, what it says, its exit status, and that a failure leaves every file as it was.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "colorquant/colorquant.h"
#include "support/picture_writers.h"
#include "support/small_disk.h"
#include "support/temp_folder.h"

using namespace colorquant;
namespace fs = std::filesystem;

namespace {

// The tests start the built program as a separate process and judge it from outside, by its exit
// status, its two output streams and the files it leaves. Each begins with a folder holding two
// generated photographs, adds the inputs it needs, calls runQuantizer and then looks at the
// outputs, through the library's own reader or by their PNG header. The failures sit in a table,
// and their test compares the folder's contents from before and after the run. An Outcome holds
// the results of one run, with a status of -1 when the command did not exit normally.
struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// A file that is missing or cannot be opened gives an empty string and no error, so an empty
// result does not prove that the file exists.
std::string textOf(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The program run in folder through the shell, its standard output and error caught in files
// of another folder, so that the folder holds only what the program left there.
// before goes in front of the program's name (a shell's setting of the environment, say).
Outcome runQuantizer(const fs::path& folder, const std::string& arguments, const std::string& before = "") {
    TempFolder streams;
    const std::string command = "cd '" + folder.string() + "' && " + before + "'" COLORQUANT_QUANTIZE_BINARY "' " +
                                arguments + " >'" +
                                streams.file("out").string() + "' 2>'" + streams.file("err").string() + "'";
    const int status = std::system(command.c_str());
    Outcome run;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = textOf(streams.file("out"));
    run.err = textOf(streams.file("err"));
    return run;
}

// Every file under folder with its bytes.
std::map<std::string, std::string> contents(const fs::path& folder) {
    // The map is sorted by relative name, so two snapshots can be compared with == whatever order
    // the folder is walked in.
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = fs::relative(entry.path(), folder).string();
        // Whatever is not a regular file gets the fixed text, a FIFO included: opening one to read
        // would block for want of a writer.
        files[name] = entry.is_regular_file() ? textOf(entry.path()) : "(folder)";
    }
    return files;
}

// A photograph's worth of gradients and noise, 120 x 80, as an RGB PNG; or pure noise, which
// no zlib setting shrinks, for filling a disk.
Bytes photoPng(unsigned seed, bool noise = false, int32_t width = 120, int32_t height = 80) {
    PngLayout layout;
    layout.width = width;
    layout.height = height;
    // The C++ standard fixes the output of mt19937 for a given seed, so a seed gives the same
    // picture with any standard library. The plain remainder keeps it so, where the library's
    // distributions may differ.
    std::mt19937 random(seed);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            // One grain goes to all three channels of a pixel. It is drawn for pure noise too,
            // where it is not used.
            const auto grain = static_cast<int32_t>(random() % 24);
            // The remainder keeps samples within 8 bits and lets the gradient wrap: at x = 119
            // with a grain of 23 the red value is 261, which becomes 5.
            layout.samples.push_back(static_cast<uint16_t>(noise ? random() % 256 : unsigned(x * 2 + grain) % 256));
            layout.samples.push_back(static_cast<uint16_t>(noise ? random() % 256 : unsigned(y * 3 + grain) % 256));
            layout.samples.push_back(static_cast<uint16_t>(noise ? random() % 256 : unsigned(x + y + grain) % 256));
        }
    }
    return encodePng(layout);
}

// ASSERT_TRUE leaves put alone and not the test that called it, so a failed write is reported
// while the test runs on.
void put(const fs::path& path, const Bytes& bytes) { ASSERT_TRUE(writeFileBytes(path, bytes)); }

// An indexed PNG: the signature, then IHDR's color type 3.
bool isIndexedPng(const fs::path& path) {
    const std::string bytes = textOf(path);
    // The color type is byte 25: 8 bytes of signature, 4 of length, 4 of chunk name, 8 of width
    // and height and 1 of bit depth come before it. The size is checked first so that short files
    // are not read past their end. The letters PNG start at byte 1, after the 0x89.
    return bytes.size() > 26 && bytes.compare(1, 3, "PNG") == 0 && bytes[25] == 3;
}

class Quantizer : public ::testing::Test {
protected:
    // Tests that count the files in the folder include these two, so another file here would
    // change the counts they expect.
    void SetUp() override {
        put(folder.file("photo.png"), photoPng(1));
        put(folder.file("other.png"), photoPng(2));
    }
    TempFolder folder;
};

TEST_F(Quantizer, WritesEachInputBesideItSilentlyAndTheInputStays) {
    const std::string input = textOf(folder.file("photo.png"));
    const Outcome run = runQuantizer(folder.path(), "photo.png other.png --colors 64");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(isIndexedPng(folder.file("photo-64.png")));
    EXPECT_TRUE(isIndexedPng(folder.file("other-64.png")));
    EXPECT_EQ(textOf(folder.file("photo.png")), input);
    // Two inputs and two outputs; a temporary file left behind would make it more.
    EXPECT_EQ(contents(folder.path()).size(), 4u);

    Picture written;
    ASSERT_EQ(readPicture(folder.file("photo-64.png").c_str(), written), Error::none);
    EXPECT_EQ(written.width, 120);
    EXPECT_EQ(written.height, 80);
}

// An icon's transparency survives: transparent pixels stay transparent, opaque ones opaque, and
// the edge between keeps its partial coverage.
TEST_F(Quantizer, KeepsTransparency) {
    PngLayout layout;
    layout.width = 48;
    layout.height = 40;
    layout.colorType = 6;
    for (int32_t y = 0; y < layout.height; ++y) {
        for (int32_t x = 0; x < layout.width; ++x) {
            // Columns 0 to 15 are transparent and those from 24 on opaque. The eight between rise
            // in steps of 28, from 28 at x = 16 to 224 at x = 23.
            const int alpha = x < 16 ? 0 : x < 24 ? (x - 15) * 28 : 255;
            for (const int sample : {x * 5, y * 6, 255 - x * 3, alpha}) layout.samples.push_back(static_cast<uint16_t>(sample));
        }
    }
    put(folder.file("icon.png"), encodePng(layout));
    const Outcome run = runQuantizer(folder.path(), "-n 32 icon.png");
    ASSERT_EQ(run.status, 0) << run.err;
    Picture written;
    ASSERT_EQ(readPicture(folder.file("icon-32.png").c_str(), written), Error::none);
    ASSERT_EQ(written.channels, Channels::rgba);
    int partial = 0;
    for (int32_t y = 0; y < layout.height; ++y) {
        for (int32_t x = 0; x < layout.width; ++x) {
            // The index relies on the check for rgba above: four bytes a pixel, with alpha the
            // last of them.
            const uint8_t alpha = written.pixels[(size_t(y) * 48 + size_t(x)) * 4 + 3];
            // The value -1 stands for the edge columns, where no exact alpha is demanded. The
            // count of partial values then shows that the edge was not simply rounded to 0 or 255.
            const int expected = x < 16 ? 0 : x >= 24 ? 255 : -1;
            if (expected >= 0) {
                ASSERT_EQ(alpha, expected) << x << "," << y;
            }
            partial += alpha > 0 && alpha < 255;
        }
    }
    EXPECT_GT(partial, 0);
}

TEST_F(Quantizer, VerboseTellsColorsPsnrAndBytesOfEachFile) {
    const Outcome run = runQuantizer(folder.path(), "-v --no-dither -n 16 photo.png --output small.png");
    ASSERT_EQ(run.status, 0) << run.err;
    // The size is taken from the file on disk, so the count in the report must be that of the
    // finished file.
    const auto bytes = fs::file_size(folder.file("small.png"));
    EXPECT_NE(run.out.find("photo.png -> small.png: 16 colors, PSNR "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(" dB, " + std::to_string(bytes) + " bytes\n"), std::string::npos) << run.out;

    PngLayout flat;
    flat.width = 3;
    flat.height = 2;
    // The 18 samples are 3 x 2 pixels of three channels, all the same grey. One color then
    // reproduces the picture exactly, and with no error the PSNR is infinite. The output is still
    // named for the 256 colors allowed and not for the one used.
    flat.samples.assign(18, 90);
    put(folder.file("flat.png"), encodePng(flat));
    const Outcome one = runQuantizer(folder.path(), "-v flat.png");
    EXPECT_EQ(one.out, "flat.png -> flat-256.png: 1 color, PSNR inf dB, " +
                           std::to_string(fs::file_size(folder.file("flat-256.png"))) + " bytes\n");
}

// The fewest colors that reach the PSNR asked for: the verbose line's PSNR reaches it, and a
// target that 256 colors cannot reach fails with nothing written.
TEST_F(Quantizer, PsnrTakesTheFewestColorsThatReachIt) {
    Outcome run = runQuantizer(folder.path(), "--verbose --psnr 30 photo.png");
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_TRUE(isIndexedPng(folder.file("photo-psnr30.png")));
    int colors = 0;
    double psnr = 0;
    ASSERT_EQ(std::sscanf(run.out.c_str(), "photo.png -> photo-psnr30.png: %d colors, PSNR %lf dB", &colors, &psnr), 2)
        << run.out;
    EXPECT_GE(psnr, 30.0);
    EXPECT_GE(colors, 2);
    EXPECT_LT(colors, 256);
}

// --quality: a lower MAX takes fewer colors, each reaching its MAX; dithering does not change the
// count; --speed 11 may take more, never fewer; a leading count caps the search.
TEST_F(Quantizer, QualityTakesFewerColorsForALowerMaximum) {
    const auto colorsFor = [&](const std::string& arguments, int& quality) {
        const Outcome run = runQuantizer(folder.path(), "-v -f -o out.png " + arguments + " photo.png");
        EXPECT_EQ(run.status, 0) << run.err;
        int colors = 0;
        EXPECT_EQ(std::sscanf(run.out.c_str(), "photo.png -> out.png: %d colors, quality %d", &colors, &quality), 2)
            << run.out;
        return colors;
    };
    int quality = 0;
    const int low = colorsFor("--quality 40-55", quality);
    EXPECT_GE(quality, 55);
    const int high = colorsFor("-Q 40-70", quality);
    EXPECT_GE(quality, 70);
    EXPECT_LT(low, high);
    EXPECT_EQ(colorsFor("--nofs -Q 40-70", quality), high);
    EXPECT_GE(colorsFor("--speed 11 -Q 40-70", quality), high);
    EXPECT_LE(colorsFor(std::to_string(low - 1) + " -Q 0-70", quality), low - 1);
}

TEST_F(Quantizer, ForceReplacesTheOutputAndEvenTheInput) {
    // The old file is three bytes and no PNG, so the header check below can pass only if it was
    // replaced. In the second run photo.png starts out as RGB, and being indexed afterwards proves
    // the same.
    put(folder.file("photo-256.png"), Bytes{'o', 'l', 'd'});
    Outcome run = runQuantizer(folder.path(), "--force photo.png");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(isIndexedPng(folder.file("photo-256.png")));
    run = runQuantizer(folder.path(), "-f -o photo.png photo.png");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(isIndexedPng(folder.file("photo.png")));
    // The two original names and photo-256.png; the second run replaced a file and added none.
    EXPECT_EQ(contents(folder.path()).size(), 3u);
}

// Many inputs at once, side by side: every one written whole, the bad one told apart.
TEST_F(Quantizer, ManyInputsAtOnceAndOneBadAmongThem) {
    // Builds the input and output names from the same number: 3 gives p3.png and p3-32.png.
    const auto named = [](int i, const char* tail) { return std::string(1, 'p').append(std::to_string(i)).append(tail); };
    std::string arguments = "-n 32";
    for (int i = 0; i < 12; ++i) {
        put(folder.file(named(i, ".png")), photoPng(10u + unsigned(i)));
        arguments.append(" ").append(named(i, ".png"));
    }
    // A whole PNG signature followed by two stray bytes: enough to be taken for a PNG, too little
    // to be read as one. That is why the message below is expected to go on with PNG after the
    // file's name.
    put(folder.file("bad.png"), Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0});
    const Outcome run = runQuantizer(folder.path(), arguments + " bad.png");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // message begins with the text.
    EXPECT_EQ(run.err.rfind("colorquant-quantize: bad.png: PNG", 0), 0u) << run.err;
    for (int i = 0; i < 12; ++i) EXPECT_TRUE(isIndexedPng(folder.file(named(i, "-32.png")))) << i;
    EXPECT_FALSE(fs::exists(folder.file("bad-32.png")));
}

TEST_F(Quantizer, HelpAndVersionGoToStandardOutput) {
    Outcome run = runQuantizer(folder.path(), "--help");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.rfind("usage: colorquant-quantize [options] [COLORS] [--] INPUT...", 0), 0u);
    run = runQuantizer(folder.path(), "--version");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, std::string("colorquant-quantize ") + versionText() + "\n");
}

// --help and the man page name the same options, and each is one the program takes.
TEST_F(Quantizer, HelpAndManPageNameEveryOption) {
    const auto longOptions = [](std::string text) {
        for (size_t at = text.find("\\-"); at != std::string::npos; at = text.find("\\-", at)) text.erase(at, 1);
        std::set<std::string> names;
        for (size_t at = text.find("--"); at != std::string::npos; at = text.find("--", at + 2)) {
            size_t end = at + 2;
            while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '-')) ++end;
            if (end > at + 2) names.insert(text.substr(at, end - at));
        }
        return names;
    };
    const Outcome help = runQuantizer(folder.path(), "--help");
    const std::set<std::string> inHelp = longOptions(help.out);
    EXPECT_EQ(inHelp, longOptions(textOf(COLORQUANT_MAN_PAGE)));
    EXPECT_GE(inHelp.size(), 18u);
    for (const std::string& option : inHelp) {
        const Outcome run = runQuantizer(folder.path(), option + " 2>&1 | grep -c 'unknown option'");
        EXPECT_EQ(run.out, "0\n") << option;
    }
}

// Lines that cannot reach standard output fail the run: --help, --version and --verbose's report
// alike, the file itself still written.
TEST_F(Quantizer, AFullStandardOutputIsAFailure) {
    for (const std::string arguments : {"--help", "--version", "-v photo.png"}) {
        SCOPED_TRACE(arguments);
        const fs::path errors = folder.file("stderr");
        // /dev/full can be opened, but writes to it fail with ENOSPC, which is where the expected
        // message gets its ending. The command is built here because runQuantizer sends standard
        // output to a file of its own.
        const std::string command = "cd '" + folder.path().string() + "' && '" COLORQUANT_QUANTIZE_BINARY "' " +
                                    arguments + " >/dev/full 2>'" + errors.string() + "'";
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 1);
        EXPECT_EQ(textOf(errors), "colorquant-quantize: cannot write to standard output: No space left on device\n");
    }
    EXPECT_TRUE(isIndexedPng(folder.file("photo-256.png")));
}

// ---- Command lines with what they give: the exit status, standard output and error, and the
// files they leave. A case that writes nothing leaves every file as it was.

struct CommandCase {
    const char* name;
    std::function<void(const TempFolder&)> setUp;  // beyond photo.png and other.png
    std::string arguments;                          // run through the shell in the folder
    int status;
    std::string message;  // the whole of standard error starts with this; "" : it is empty
    std::vector<std::string> written = {};  // the files that appear, each an indexed PNG
    bool pngOnStandardOutput = false;
    int lines = 0;  // of standard error where it is not empty; 0: one, or two for a mistake in the options
};

// This must stay above kFailures: both are initialized at run time in the order of their
// definition, and the rows add this string to their messages.
const std::string kUsage = "\nTry 'colorquant-quantize --help'.\n";

void putOld(const TempFolder& f, const char* name) { put(f.file(name), Bytes{'o', 'l', 'd'}); }

// A noisy picture as a small JPEG, which no indexed PNG of it undercuts.
void putSmallJpeg(const TempFolder& f) {
    JpegLayout layout;
    layout.width = 96;
    layout.height = 64;
    layout.quality = 20;
    std::mt19937 random(5);
    for (int i = 0; i < 96 * 64 * 3; ++i) layout.samples.push_back(static_cast<uint8_t>(random()));
    put(f.file("small.jpg"), encodeJpeg(layout));
}

const CommandCase kCommandCases[] = {
    // pngquant's ways of asking.
    {"leading color count", nullptr, "64 photo.png", 0, "", {"photo-64.png"}},
    {"short count joined", nullptr, "-n64 photo.png", 0, "", {"photo-64.png"}},
    {"long count joined", nullptr, "--colors=16 photo.png other.png", 0, "", {"photo-16.png", "other-16.png"}},
    {"a file named as a number after --", nullptr, "-- 64", 1, "colorquant-quantize: 64: no such file\n"},
    {"ext and the accepted options", nullptr, "--ext -fs8.png --nofs --strip --speed 11 -q photo.png", 0, "",
     {"photo-fs8.png"}},
    {"floyd with a strength, jobs", nullptr, "--floyd=0.5 -j 1 photo.png other.png", 0, "",
     {"photo-256.png", "other-256.png"}},
    {"quality range", nullptr, "--quality 0-40 photo.png", 0, "", {"photo-q0-40.png"}},
    {"psnr range", nullptr, "--psnr 20-30 photo.png", 0, "", {"photo-psnr20-30.png"}},
    // Standard input and output.
    {"output to standard output", nullptr, "-o - photo.png", 0, "", {}, true},
    {"standard input to standard output", nullptr, "16 - <photo.png", 0, "", {}, true},
    {"standard input to a file", nullptr, "- -o piped.png <photo.png", 0, "", {"piped.png"}},
    {"verbose beside standard output", nullptr, "-v -o - photo.png", 0,
     "photo.png -> standard output: 256 colors, PSNR ", {}, true},
    // Below what was asked, or not smaller: nothing written, pngquant's statuses.
    {"quality below its minimum", nullptr, "--quality 100 photo.png", 99,
     "colorquant-quantize: photo.png: even 256 colors reach only quality "},
    {"psnr below its minimum", nullptr, "--psnr 90 other.png", 99,
     "colorquant-quantize: other.png: even 256 colors reach only "},
    {"not smaller than the input", putSmallJpeg, "--skip-if-larger small.jpg", 98,
     "colorquant-quantize: small.jpg: the PNG of "},
    {"not smaller, to standard output", putSmallJpeg, "--skip-if-larger - <small.jpg", 98,
     "colorquant-quantize: -: the PNG of "},
    {"smaller than the input", nullptr, "--skip-if-larger photo.png", 0, "", {"photo-256.png"}},
    {"quiet about what it skips", putSmallJpeg, "-q --skip-if-larger small.jpg", 98, ""},
    // Outputs that are there already.
    {"output exists", [](const TempFolder& f) { putOld(f, "photo-256.png"); }, "photo.png", 15,
     "colorquant-quantize: photo.png: photo-256.png exists (--force replaces it)\n"},
    {"output exists, quiet", [](const TempFolder& f) { putOld(f, "photo-256.png"); }, "--quiet photo.png", 15, ""},
    {"output is the input", nullptr, "--output photo.png photo.png", 15,
     "colorquant-quantize: photo.png: the output photo.png is the input (--force replaces it)\n"},
    {"in place without force", nullptr, "--ext .png photo.png", 15,
     "colorquant-quantize: photo.png: the output photo.png is the input (--force replaces it)\n"},
    {"output a folder, even with --force", [](const TempFolder& f) { fs::create_directory(f.file("photo-256.png")); },
     "-f photo.png", 1, "colorquant-quantize: photo.png: the output photo-256.png is a folder\n"},
    {"output a FIFO", [](const TempFolder& f) { ASSERT_EQ(::mkfifo(f.file("pipe.png").c_str(), 0600), 0); },
     "-o pipe.png photo.png", 1, "colorquant-quantize: photo.png: the output pipe.png is a FIFO, which is never replaced\n"},
    {"a failure outranks an output kept", [](const TempFolder& f) { putOld(f, "photo-256.png"); }, "photo.png gone.png",
     1, "colorquant-quantize: photo.png: photo-256.png exists", {}, false, 2},
    // Inputs that fail.
    {"missing input", nullptr, "gone.png", 1, "colorquant-quantize: gone.png: no such file\n"},
    {"not a picture", [](const TempFolder& f) { put(f.file("notes.txt"), Bytes{'h', 'i', '\n'}); }, "notes.txt", 1,
     "colorquant-quantize: notes.txt: "},
    {"a folder as input", [](const TempFolder& f) { fs::create_directory(f.file("sub")); }, "sub", 1,
     "colorquant-quantize: sub: "},
    {"output folder missing", nullptr, "photo.png -o nowhere/out.png", 1,
     "colorquant-quantize: photo.png: cannot write nowhere/out.png: "},
    {"two inputs, one output name", [](const TempFolder& f) { put(f.file("photo.bmp"), Bytes{'B', 'M'}); },
     "photo.png photo.bmp -n 8", 1, "colorquant-quantize: photo.bmp: the output photo-8.png is also that of photo.png\n",
     {"photo-8.png"}},
    {"one input under two names", nullptr, "photo.png ./photo.png", 1,
     "colorquant-quantize: ./photo.png: the output ./photo-256.png is also that of photo.png\n", {"photo-256.png"}},
    // Mistakes in the options: nothing done, status 2.
    {"no colors", nullptr, "--colors 0 photo.png", 2, "colorquant-quantize: --colors takes a count from 1 to 256, not '0'"},
    {"too many colors", nullptr, "--colors=257 photo.png", 2, "colorquant-quantize: --colors takes a count from 1 to 256"},
    {"leading count too large", nullptr, "300 photo.png", 2,
     "colorquant-quantize: the color count is from 1 to 256, not '300'" + kUsage},
    {"colors not a number", nullptr, "-n 12x photo.png", 2, "colorquant-quantize: --colors takes a count from 1 to 256"},
    {"colors without a value", nullptr, "photo.png --colors", 2, "colorquant-quantize: --colors needs a value" + kUsage},
    {"quality above 100", nullptr, "-Q 101 photo.png", 2, "colorquant-quantize: --quality takes MIN-MAX"},
    {"quality range upside down", nullptr, "--quality 80-60 photo.png", 2, "colorquant-quantize: --quality takes MIN-MAX"},
    {"quality not a number", nullptr, "--quality 6x photo.png", 2, "colorquant-quantize: --quality takes MIN-MAX"},
    {"psnr zero", nullptr, "--psnr 0 photo.png", 2, "colorquant-quantize: --psnr takes a PSNR in dB"},
    {"psnr not a number", nullptr, "--psnr nan photo.png", 2, "colorquant-quantize: --psnr takes a PSNR in dB"},
    {"quality and psnr", nullptr, "-Q 50 --psnr 30 photo.png", 2,
     "colorquant-quantize: --quality and --psnr cannot be given together" + kUsage},
    {"speed out of range", nullptr, "--speed 12 photo.png", 2, "colorquant-quantize: --speed takes 1 to 11, not '12'"},
    {"floyd too strong", nullptr, "--floyd=2 photo.png", 2, "colorquant-quantize: --floyd takes a strength from 0 to 1"},
    {"floyd takes no separate value", nullptr, "--floyd 0.5 photo.png", 1, "colorquant-quantize: 0.5: no such file\n",
     {"photo-256.png"}},
    {"no jobs", nullptr, "--jobs 0 photo.png", 2, "colorquant-quantize: --jobs takes a count from 1 to 1024"},
    {"ext with a slash", nullptr, "--ext /x.png photo.png", 2, "colorquant-quantize: --ext takes a suffix without '/'"},
    {"one output, two inputs", nullptr, "-o out.png photo.png other.png", 2,
     "colorquant-quantize: --output names the output of one input, and 2 are given" + kUsage},
    {"standard output for two inputs", nullptr, "-o - photo.png other.png", 2,
     "colorquant-quantize: --output names the output of one input, and 2 are given" + kUsage},
    {"output a folder", [](const TempFolder& f) { fs::create_directory(f.file("sub")); }, "-o sub photo.png", 2,
     "colorquant-quantize: --output sub is a folder; it takes the name of a file" + kUsage},
    {"standard input twice", nullptr, "- - <photo.png", 2,
     "colorquant-quantize: standard input ('-') is named 2 times" + kUsage},
    {"standard input beside a file", nullptr, "photo.png - <photo.png", 2,
     "colorquant-quantize: standard input ('-') is read alone, not beside other inputs" + kUsage},
    {"output and ext", nullptr, "-o a.png --ext .b.png photo.png", 2,
     "colorquant-quantize: --output and --ext cannot be given together" + kUsage},
    {"unknown option", nullptr, "--colours 8 photo.png", 2, "colorquant-quantize: unknown option --colours" + kUsage},
    {"unknown short option", nullptr, "-fx photo.png", 2, "colorquant-quantize: unknown option -x in -fx" + kUsage},
    {"no input", nullptr, "--colors 8", 2, "colorquant-quantize: no input given" + kUsage},
    {"a count and no input", nullptr, "64", 2, "colorquant-quantize: no input given" + kUsage},
    // A newline in a name stays one line, and an escape sequence never reaches the terminal.
    {"control characters in a name", [](const TempFolder& f) { put(f.file("odd\n\x1b[31m.png"), Bytes{'h', 'i'}); },
     "'odd\n\x1b[31m.png' -o '\x1b]0;title\x07.png'", 1,
     "colorquant-quantize: odd\\n\\x1b[31m.png: not a picture format this program reads\n"},
    {"control characters in an option", nullptr, "--colours='\x1b[2J' photo.png", 2,
     "colorquant-quantize: unknown option --colours=\\x1b[2J" + kUsage},
};

class QuantizerCommand : public Quantizer, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(QuantizerCommand, GivesItsStatusOutputAndFiles) {
    const CommandCase& c = GetParam();
    if (c.setUp) c.setUp(folder);
    auto before = contents(folder.path());
    const Outcome run = runQuantizer(folder.path(), c.arguments);
    EXPECT_EQ(run.status, c.status) << run.err;
    for (const std::string& name : c.written) {
        EXPECT_TRUE(isIndexedPng(folder.file(name))) << name;
        before[name] = textOf(folder.file(name));
    }
    EXPECT_TRUE(contents(folder.path()) == before) << "files changed";
    if (c.message.empty()) {
        EXPECT_EQ(run.err, "");
    } else {
        EXPECT_EQ(run.err.substr(0, c.message.size()), c.message) << run.err;
        const int lines = c.lines != 0 ? c.lines : c.status == 2 ? 2 : 1;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), lines) << run.err;
    }
    if (!c.pngOnStandardOutput) {
        EXPECT_EQ(run.out, "");
        return;
    }
    const TempFolder elsewhere;
    put(elsewhere.file("out.png"), Bytes(run.out.begin(), run.out.end()));
    EXPECT_TRUE(isIndexedPng(elsewhere.file("out.png")));
    Picture written;
    ASSERT_EQ(readPicture(elsewhere.file("out.png").c_str(), written), Error::none);
    EXPECT_EQ(written.width, 120);
    EXPECT_EQ(written.height, 80);
}

INSTANTIATE_TEST_SUITE_P(Cases, QuantizerCommand, ::testing::ValuesIn(kCommandCases),
                         [](const auto& test) {
                             std::string name = test.param.name;
                             std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
                             return name;
                         });

// A pipeline of two: the first one's PNG, read from a pipe by the second, and nothing else on
// either standard output.
TEST_F(Quantizer, APipelineThroughStandardInputAndOutput) {
    const TempFolder streams;
    const std::string binary = "'" COLORQUANT_QUANTIZE_BINARY "'";
    const std::string command = "cd '" + folder.path().string() + "' && cat photo.png | " + binary + " 64 - 2>'" +
                                streams.file("first").string() + "' | " + binary + " --nofs -n 16 - >'" +
                                streams.file("out.png").string() + "' 2>'" + streams.file("second").string() + "'";
    const auto before = contents(folder.path());
    ASSERT_EQ(std::system(command.c_str()), 0) << textOf(streams.file("first")) << textOf(streams.file("second"));
    EXPECT_EQ(textOf(streams.file("first")) + textOf(streams.file("second")), "");
    EXPECT_EQ(contents(folder.path()), before);
    Picture piped;
    ASSERT_EQ(readPicture(streams.file("out.png").c_str(), piped), Error::none);
    EXPECT_EQ(piped.width, 120);
    std::set<uint32_t> colors;
    for (size_t i = 0; i + 2 < piped.pixels.size(); i += 3) {
        colors.insert(uint32_t(piped.pixels[i]) << 16 | uint32_t(piped.pixels[i + 1]) << 8 | piped.pixels[i + 2]);
    }
    EXPECT_LE(colors.size(), 16u);
    EXPECT_GT(colors.size(), 8u);
}

// Standard output that is a terminal gets no PNG: refused before any work.
// Whether this machine can give a program a terminal: a chroot without /dev/pts cannot.
bool pseudoTerminalsWork() {
    const int fd = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (fd < 0) return false;
    const bool usable = ::grantpt(fd) == 0 && ::unlockpt(fd) == 0 && ::ptsname(fd) != nullptr &&
                        std::filesystem::exists(::ptsname(fd));
    ::close(fd);
    return usable;
}

TEST_F(Quantizer, RefusesATerminalForThePng) {
    if (!pseudoTerminalsWork()) GTEST_SKIP() << "no pseudo-terminal can be made here";
    const TempFolder streams;
    // script gives the command a terminal and copies what it writes there.
    const std::string command = "cd '" + folder.path().string() + "' && script -qec \"'" COLORQUANT_QUANTIZE_BINARY
                                "' -o - photo.png\" /dev/null >'" + streams.file("seen").string() + "' 2>&1";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    const std::string seen = textOf(streams.file("seen"));
    EXPECT_NE(seen.find("colorquant-quantize: standard output is a terminal, not the place for a PNG"), std::string::npos)
        << seen;
    EXPECT_EQ(seen.find("PNG\r\n"), std::string::npos);
}

// Eight pictures that do not fit in the address space at once (the run that lets them all in
// together loses some of them) are written all the same: they are let in as the memory they
// claim allows. Under AddressSanitizer, which maps terabytes of shadow, no limit can be set.
TEST_F(Quantizer, ABatchLargerThanMemoryIsWrittenWhole) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's shadow memory takes the address space";
#endif
    const Bytes large = photoPng(7, false, 3072, 3072);
    std::string inputs;
    for (int i = 0; i < 8; ++i) {
        put(folder.file(std::string("large").append(std::to_string(i)).append(".png")), large);
        inputs += std::string(" large").append(std::to_string(i)).append(".png");
    }
    const auto runLimited = [&](const std::string& environment) {
        // The limit holds for the one shell that runs the program.
        return runQuantizer(folder.path(), "-f --jobs 8" + inputs, "ulimit -v 409600 && " + environment + " ");
    };
    const Outcome together = runLimited("COLORQUANT_MEMORY_LIMIT=100G");
    EXPECT_EQ(together.status, 1) << "the batch fits at once; the test shows nothing";
    const Outcome scheduled = runLimited("");
    EXPECT_EQ(scheduled.status, 0) << scheduled.err;
    for (int i = 0; i < 8; ++i) {
        EXPECT_TRUE(isIndexedPng(folder.file(std::string("large").append(std::to_string(i)).append("-256.png")))) << i;
    }
}

// In place: the PNG takes the input's name only once it is whole, so that a failure at any step
// (a quality not reached, a disk that fills) leaves the input as it was.
TEST_F(Quantizer, ConvertsInPlaceAndTheInputSurvivesAFailure) {
    const std::string input = textOf(folder.file("photo.png"));
    Outcome run = runQuantizer(folder.path(), "--ext .png --force --quality 100 photo.png");
    EXPECT_EQ(run.status, 99) << run.err;
    EXPECT_EQ(textOf(folder.file("photo.png")), input);

    SmallDisk disk(folder.file("full"));
    if (disk.mounted()) {
        put(folder.file("full/photo.png"), Bytes(input.begin(), input.end()));
        std::ofstream filler(folder.file("full/filler"), std::ios::binary);
        const std::string block(4096, 'x');
        while (filler.write(block.data(), std::streamsize(block.size())) && filler.flush()) {
        }
        filler.close();
        const auto before = contents(folder.file("full"));
        run = runQuantizer(folder.path(), "--ext .png --force full/photo.png");
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("No space left on device"), std::string::npos) << run.err;
        EXPECT_EQ(contents(folder.file("full")), before);
    }

    run = runQuantizer(folder.path(), "--ext .png --force photo.png");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(isIndexedPng(folder.file("photo.png")));
    EXPECT_EQ(contents(folder.path()).size(), disk.mounted() ? 5u : 2u);  // the full disk's folder, its two files
}

// On a terminal, a batch that runs for more than a second tells how far it has come on standard
// error, and wipes the line at the end. (Elsewhere nothing: every other test's standard error.)
TEST_F(Quantizer, ALongBatchShowsItsProgressOnATerminal) {
    if (!pseudoTerminalsWork()) GTEST_SKIP() << "no pseudo-terminal can be made here";
    std::string inputs;
    const Bytes picture = photoPng(9, false, 768, 512);
    for (int i = 0; i < 8; ++i) {
        put(folder.file(std::string("w").append(std::to_string(i)).append(".png")), picture);
        inputs += std::string(" w").append(std::to_string(i)).append(".png");
    }
    const TempFolder streams;
    const std::string command = "cd '" + folder.path().string() + "' && script -qec \"'" COLORQUANT_QUANTIZE_BINARY
                                "' -j 1 -Q 0-99" + inputs + "\" /dev/null >'" + streams.file("seen").string() + "'";
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(std::system(command.c_str()), 0);
    if (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(1500)) {
        GTEST_SKIP() << "the batch took too little time to show its progress";
    }
    const std::string seen = textOf(streams.file("seen"));
    EXPECT_NE(seen.find(" of 8 done, now w"), std::string::npos) << seen;
    EXPECT_EQ(seen.substr(seen.size() - 4), "\r\x1b[K") << seen;
}

TEST_F(Quantizer, AFullDiskLeavesNoPartialFile) {
    // The input lies outside the small disk, so only the output can run out of room. Noise of 300
    // x 300 pixels comes to 90,000 bytes at one byte a pixel, and compression takes little off
    // that.
    put(folder.file("noise.png"), photoPng(3, true, 300, 300));
    SmallDisk disk(folder.file("full"));
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a small disk (not root?)";
    // This has to follow the mount, which would otherwise hide the file. The disk is mounted
    // inside folder, so the snapshots take in its contents and would show a partial output left
    // there.
    put(folder.file("full/kept"), Bytes{'k'});
    const auto before = contents(folder.path());
    const Outcome full = runQuantizer(folder.path(), "noise.png -o full/noise.png");
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err.rfind("colorquant-quantize: noise.png: cannot write full/noise.png: ", 0), 0u) << full.err;
    EXPECT_NE(full.err.find("No space left on device"), std::string::npos) << full.err;
    EXPECT_EQ(contents(folder.path()), before);
}

}  // namespace
