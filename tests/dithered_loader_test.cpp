// Properties of the loaders that draw by error diffusion, on real files written to a
// temporary folder: which colors they may use, what an area of one color becomes, and that
// they fail as the loaders they stand beside.
#include <gtest/gtest.h>

#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <tuple>

#include "image/bmp/bmp_encode.h"
#include "image/failure.h"
#include "image/image.h"
#include "image/quantize/color_quantize.h"
#include "image/quantize/error_diffusion.h"
#include "image/quantize/parallel_ranges.h"
#include "sample/sample_picture.h"
#include "support/bmp_bytes.h"
#include "support/painted_picture.h"
#include "support/rgb.h"

using namespace colorquant;

extern char** environ;

namespace {

using ColorSet = std::set<std::tuple<int, int, int>>;
using Paint = std::function<Rgb(int32_t x, int32_t y)>;

Pixel pixelOf(Rgb c) {
    return Pixel(static_cast<uint8_t>(c.blue), static_cast<uint8_t>(c.green), static_cast<uint8_t>(c.red));
}

Image pictureOf(int32_t width, int32_t height, const Paint& paint) {
    return paintPicture(width, height, [&](int32_t x, int32_t y) { return pixelOf(paint(x, y)); });
}

ColorSet colorSetOf(const Image& image) {
    ColorSet colors;
    for (const Pixel& p : image.pixels) colors.insert({p.red, p.green, p.blue});
    return colors;
}

Rgb at(const Image& image, int32_t x, int32_t y) {
    const Pixel& p = image.pixels[static_cast<size_t>(y) * static_cast<size_t>(image.width) + static_cast<size_t>(x)];
    return {p.red, p.green, p.blue};
}

// The mean of each channel over the box [x0, x1) x [y0, y1).
std::array<double, 3> meanOver(const Image& image, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    std::array<double, 3> sum = {0, 0, 0};
    for (int32_t y = y0; y < y1; ++y) {
        for (int32_t x = x0; x < x1; ++x) {
            const Rgb c = at(image, x, y);
            sum[0] += c.red;
            sum[1] += c.green;
            sum[2] += c.blue;
        }
    }
    const double n = static_cast<double>(x1 - x0) * static_cast<double>(y1 - y0);
    return {sum[0] / n, sum[1] / n, sum[2] / n};
}

Rgb smoothRamp(int32_t x, int32_t y) { return {x % 256, (x + 2 * y) % 256, (3 * y + 40) % 256}; }

Rgb noise(int32_t x, int32_t y) {
    uint32_t h = static_cast<uint32_t>(x) * 0x9E3779B1u ^ static_cast<uint32_t>(y) * 0x85EBCA77u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return {static_cast<int>(h & 0xFF), static_cast<int>((h >> 8) & 0xFF), static_cast<int>((h >> 16) & 0xFF)};
}

bool onGrid(const std::tuple<int, int, int>& c) {
    auto level = [](int v) { return v == 0 || v == 64 || v == 128 || v == 192; };
    return level(std::get<0>(c)) && level(std::get<1>(c)) && level(std::get<2>(c));
}

// Where a child test process writes its picture (see DrawsTheSamePictureOnOneProcessor).
constexpr const char* kChildOutput = "COLORQUANT_DITHER_CHILD_OUTPUT";

class DitheredLoader : public ::testing::Test {
protected:
    TempFolder folder;

    std::string write(const Image& picture, const char* name = "picture.bmp") {
        const std::string path = folder.file(name).string();
        EXPECT_TRUE(writeBmp24(path.c_str(), picture));
        return path;
    }

    Image dithered(const std::string& path, int colorCount) {
        Image loaded;
        EXPECT_EQ(loaded.loadDithered(path.c_str(), colorCount), 0);
        return loaded;
    }
    Image adaptive(const std::string& path, int colorCount) {
        Image loaded;
        EXPECT_EQ(loaded.loadAdaptive(path.c_str(), colorCount), 0);
        return loaded;
    }
    Image reducedDithered(const std::string& path) {
        Image loaded;
        EXPECT_EQ(loaded.loadReducedDithered(path.c_str()), 0);
        return loaded;
    }
};

// The palette is the one the plain mapping chooses, whose colors it may not all use.
TEST_F(DitheredLoader, UsesOnlyThePaletteOfItsPlainCounterpart) {
    struct Kind {
        const char* name;
        Image picture;
    };
    const Kind kinds[] = {{"sample picture", paintSamplePicture()},
                          {"smooth ramp", pictureOf(300, 80, smoothRamp)},
                          {"noise", pictureOf(128, 96, noise)}};
    for (const Kind& kind : kinds) {
        const std::string path = write(kind.picture);
        for (const int colorCount : {1, 2, 16, 64, 256}) {
            SCOPED_TRACE(std::string(kind.name) + ", " + std::to_string(colorCount) + " colors");
            const Image loaded = dithered(path, colorCount);
            EXPECT_EQ(loaded.width, kind.picture.width);
            EXPECT_EQ(loaded.height, kind.picture.height);
            std::vector<Pixel> chosen;
            ASSERT_FALSE(choosePalette(kind.picture.pixels, colorCount, chosen).failed());
            ColorSet palette;
            for (const Pixel& p : chosen) palette.insert({p.red, p.green, p.blue});
            for (const auto& color : colorSetOf(adaptive(path, colorCount))) EXPECT_TRUE(palette.count(color)) << "mapped";
            for (const auto& color : colorSetOf(loaded)) EXPECT_TRUE(palette.count(color)) << "diffused";
        }
        SCOPED_TRACE(std::string(kind.name) + ", reduced grid");
        const Image reduced = reducedDithered(path);
        EXPECT_EQ(reduced.pixels.size(), kind.picture.pixels.size());
        for (const auto& color : colorSetOf(reduced)) EXPECT_TRUE(onGrid(color));
    }
}

TEST_F(DitheredLoader, DefaultsToSixtyFourColors) {
    const std::string path = write(paintSamplePicture());
    Image byDefault;
    ASSERT_EQ(byDefault.loadDithered(path.c_str()), 0);
    EXPECT_EQ(colorsOf(byDefault), colorsOf(dithered(path, 64)));
    EXPECT_EQ(colorSetOf(byDefault).size(), 64u);
}

// A ramp is the picture diffusion exists for: the plain mapping bands it in four steps, while
// diffusion keeps the mean of every few columns close to the ramp's.
TEST_F(DitheredLoader, KeepsTheMeanOfARampThatPlainMappingBands) {
    const Image ramp = pictureOf(256, 64, [](int32_t x, int32_t) { return Rgb{x, x, x}; });
    const std::string path = write(ramp);
    const Image plain = adaptive(path, 4);
    const Image diffused = dithered(path, 4);
    // Only greys between the darkest and the lightest palette color can be mixed.
    const ColorSet palette = colorSetOf(plain);
    const int darkest = std::get<0>(*palette.begin());
    const int lightest = std::get<0>(*palette.rbegin());
    double plainError = 0;
    double diffusedError = 0;
    int blocks = 0;
    for (int32_t x0 = darkest; x0 + 8 <= lightest; x0 += 8, ++blocks) {
        plainError += std::abs(meanOver(plain, x0, 0, x0 + 8, 64)[0] - (x0 + 3.5));
        diffusedError += std::abs(meanOver(diffused, x0, 0, x0 + 8, 64)[0] - (x0 + 3.5));
    }
    ASSERT_GT(blocks, 16);
    EXPECT_GT(plainError / blocks, 10.0);
    EXPECT_LT(diffusedError / blocks, 1.5);
}

TEST_F(DitheredLoader, LeavesAFieldOfAPaletteColorFlat) {
    // A field of one grid color among fields of others: nothing to carry anywhere.
    const Image blocks = pictureOf(96, 64, [](int32_t x, int32_t y) { return Rgb{x / 32 * 64, y / 32 * 128, 192}; });
    EXPECT_EQ(colorsOf(reducedDithered(write(blocks, "blocks.bmp"))), colorsOf(blocks));

    // Most of the picture one color, which therefore is a palette color of its own, beside a
    // ramp whose errors must not spill far into the field.
    const Rgb field = {90, 140, 60};
    const Image picture = pictureOf(200, 120, [&](int32_t x, int32_t y) {
        return x < 40 ? Rgb{x * 6, 255 - x * 6, (x * 3 + y) % 256} : field;
    });
    const std::string path = write(picture);
    const int colorCount = 8;
    ASSERT_TRUE(colorSetOf(adaptive(path, colorCount)).count({field.red, field.green, field.blue}));
    const Image loaded = dithered(path, colorCount);
    int stray = 0;
    for (int32_t y = 0; y < picture.height; ++y) {
        for (int32_t x = 48; x < picture.width; ++x) stray += at(loaded, x, y) == field ? 0 : 1;
    }
    EXPECT_EQ(stray, 0);
}

TEST_F(DitheredLoader, MixesAFieldBetweenTwoColorsInProportion) {
    struct Case {
        const char* name;
        Rgb field;
        bool reducedGrid;  // else the adaptive palette of two colors
    };
    const Rgb left = {20, 200, 90};
    const Rgb right = {220, 40, 170};
    const Case cases[] = {
        {"grey between grid levels", {100, 100, 100}, true},
        {"red alone between levels", {40, 128, 0}, true},
        {"each channel its own mix", {150, 20, 180}, true},
        {"halfway between levels", {32, 96, 160}, true},
        // Three tenths of the way from left to right.
        {"between two palette colors", {80, 152, 114}, false},
        {"close to one palette color", {36, 187, 96}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The field fills the middle; for the adaptive palette the two colors beside it make
        // the palette colors the field lies between.
        const Image picture =
            pictureOf(192, 96, [&](int32_t x, int32_t) { return c.reducedGrid ? c.field : x < 32 ? left : x >= 160 ? right : c.field; });
        const std::string path = write(picture);
        const Image loaded = c.reducedGrid ? reducedDithered(path) : dithered(path, 2);
        const std::array<double, 3> mean = meanOver(loaded, 40, 8, 152, 88);
        EXPECT_NEAR(mean[0], c.field.red, 1.0);
        EXPECT_NEAR(mean[1], c.field.green, 1.0);
        EXPECT_NEAR(mean[2], c.field.blue, 1.0);
    }
}

// A field within a hair of a palette color (less than a step of one in each channel) is drawn
// in that color alone: the error of each pixel is too small to see, and summed over the field it
// would dot it with the other color, noise that costs PSNR, CIEDE2000 and bytes and buys nothing.
TEST(ErrorDiffusion, AFieldWithinAHairOfAPaletteColorIsDrawnInItAlone) {
    const std::vector<Pixel> palette = {Pixel(100, 100, 100), Pixel(160, 160, 160)};
    const Pixel fields[] = {Pixel(100, 100, 99), Pixel(101, 100, 101), Pixel(100, 101, 100), Pixel(99, 99, 100)};
    for (const Pixel& field : fields) {
        SCOPED_TRACE(std::to_string(field.red) + " " + std::to_string(field.green) + " " + std::to_string(field.blue));
        constexpr int32_t kSide = 96;
        const std::vector<Pixel> picture(size_t{kSide} * kSide, field);
        std::vector<uint8_t> indices;
        diffuseErrors(picture, kSide, kSide, palette, 1.f, indices);
        EXPECT_EQ(std::count(indices.begin(), indices.end(), 1), 0);
    }
}

// Pictures wider than a strip of columns are drawn strip by strip: every pixel drawn, and an
// area's mean kept across the strips' seams as anywhere else.
TEST(ErrorDiffusion, AFieldMuchWiderThanTallKeepsItsMeanAcrossTheStrips) {
    constexpr int32_t kWidth = 50000, kHeight = 6;
    const std::vector<Pixel> field(size_t{kWidth} * kHeight, Pixel(100, 100, 100));
    const std::vector<Pixel> palette = {Pixel(0, 0, 0), Pixel(255, 255, 255)};
    std::vector<uint8_t> indices;
    diffuseErrors(field, kWidth, kHeight, palette, 1.f, indices);
    // Windows of 256 columns, among them those astride 16384 and 32768.
    for (int32_t start = 0; start + 256 <= kWidth; start += 128) {
        double white = 0;
        for (int32_t y = 0; y < kHeight; ++y) {
            for (int32_t x = start; x < start + 256; ++x) white += indices[static_cast<size_t>(y) * kWidth + static_cast<size_t>(x)];
        }
        EXPECT_NEAR(255 * white / (256 * kHeight), 100, 4) << "columns " << start << " to " << start + 255;
    }
}

// Drawn over its own pixels, a picture of several strips and bands comes out as drawn into
// another vector: every band reads the lead rows and columns that others draw as they were.
TEST(ErrorDiffusion, AWidePictureDrawnOverItselfIsDrawnAsIntoAnotherVector) {
    constexpr int32_t kWidth = 40000, kHeight = 300;
    std::vector<Pixel> pixels(size_t{kWidth} * kHeight);
    for (size_t i = 0; i < pixels.size(); ++i) {
        const auto x = static_cast<uint32_t>(i % kWidth), y = static_cast<uint32_t>(i / kWidth);
        pixels[i] = Pixel(static_cast<uint8_t>(x * 7 + y), static_cast<uint8_t>(x / 157 + y * 3), static_cast<uint8_t>((x ^ y) * 13));
    }
    const std::vector<Pixel> palette = reducedGridColors();
    std::vector<Pixel> drawn;
    diffuseErrors(pixels, kWidth, kHeight, palette, drawn);
    ASSERT_FALSE(diffuseErrorsInPlace(pixels, kWidth, kHeight, palette).failed());
    EXPECT_TRUE(pixels == drawn);
}

TEST_F(DitheredLoader, KeepsPicturesWithFewColorsExactly) {
    struct Case {
        const char* name;
        Image picture;
        int colorCount;
    };
    const Case cases[] = {
        {"64 close colors in 64", pictureOf(16, 8, [](int32_t x, int32_t y) { return Rgb{100 + x % 4, 50 + x / 4, 7 + y % 4}; }), 64},
        {"3 colors in 200", pictureOf(9, 5, [](int32_t x, int32_t y) { return Rgb{x % 3 * 100, 7, y % 2}; }), 200},
        {"1x1 in 1", pictureOf(1, 1, noise), 1},
        {"noise, 256 colors in 256", pictureOf(16, 16, noise), 256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(colorsOf(dithered(write(c.picture), c.colorCount)), colorsOf(c.picture));
    }
}

TEST_F(DitheredLoader, GivesTheSamePictureEveryTime) {
    const std::string path = write(paintSamplePicture());
    const std::vector<Rgb> first = colorsOf(dithered(path, 64));
    EXPECT_EQ(colorsOf(dithered(path, 64)), first);
    const std::vector<Rgb> reduced = colorsOf(reducedDithered(path));
    EXPECT_EQ(colorsOf(reducedDithered(path)), reduced);
}

// The loader draws over the decoded pixels themselves. Bands of rows are drawn side by side,
// each starting a few rows above its own on rows of the band before; on one thread the
// bands beside the first lot start after those are drawn over, so the picture is tall
// enough for two lots.
TEST_F(DitheredLoader, DrawsOverThePictureWhatItWouldDrawIntoACopy) {
    const OneThreadOnly oneThread;
    const Image picture = pictureOf(64, 1500, [](int32_t x, int32_t y) {
        const Rgb n = noise(x, y);
        return Rgb{(x + n.red / 8) % 256, (y / 3 + n.green / 8) % 256, (x + y) / 4 % 256};
    });
    std::vector<Pixel> palette;
    ASSERT_FALSE(choosePalette(picture.pixels, 16, palette).failed());
    std::vector<Pixel> copy;
    diffuseErrors(picture.pixels, picture.width, picture.height, palette, copy);
    EXPECT_EQ(dithered(write(picture), 16).pixels, copy);
}

// Where the processor has AVX2 the pixel loop takes two pixels to a register: it must draw
// what the loop of one pixel to a register does, on every path the bands take (many side
// by side on one thread, four to a thread on all), at few colors and at many.
TEST_F(DitheredLoader, DrawsTheSamePictureWithAndWithoutWideRegisters) {
    const Image picture = pictureOf(301, 1100, [](int32_t x, int32_t y) {
        const Rgb n = noise(x, y);
        return y < 550 ? n : Rgb{(x + n.red / 4) % 256, (y / 5 + n.green / 4) % 256, (x + y) / 6 % 256};
    });
    const auto drawn = [&](const std::vector<Pixel>& palette, bool wide) {
        allowWideRegisters(wide);
        std::vector<Pixel> out;
        diffuseErrors(picture.pixels, picture.width, picture.height, palette, out);
        allowWideRegisters(true);
        return out;
    };
    for (const int colorCount : {2, 16, 256}) {
        std::vector<Pixel> palette;
        ASSERT_FALSE(choosePalette(picture.pixels, colorCount, palette).failed());
        EXPECT_EQ(drawn(palette, false), drawn(palette, true)) << colorCount << " colors";
        const OneThreadOnly oneThread;
        EXPECT_EQ(drawn(palette, false), drawn(palette, true)) << colorCount << " colors, one thread";
    }
}

// Run only as the child of the next test, in a process confined to one processor.
TEST_F(DitheredLoader, WritesItsPictureForAParent) {
    const char* output = std::getenv(kChildOutput);
    if (output == nullptr) GTEST_SKIP() << "run by DrawsTheSamePictureOnOneProcessor";
    Image image;
    ASSERT_EQ(image.loadDithered((std::string(output) + ".in").c_str(), 64), 0);
    ASSERT_TRUE(writeBmp24(output, image));
}

// The palette is searched for by as many threads as the process may run on, fixed when a
// process first quantizes: a fresh process on one processor must draw what this one does.
TEST_F(DitheredLoader, DrawsTheSamePictureOnOneProcessor) {
    if (std::getenv(kChildOutput) != nullptr) GTEST_SKIP();
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    if (CPU_COUNT(&all) < 2) GTEST_SKIP() << "this process runs on one processor already";
    const std::string output = folder.file("child.bmp").string();
    const std::string path = write(pictureOf(1024, 768, noise), "child.bmp.in");

    cpu_set_t one;
    CPU_ZERO(&one);
    for (size_t cpu = 0; cpu < static_cast<size_t>(CPU_SETSIZE); ++cpu) {
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &one);
            break;
        }
    }
    // The child inherits the affinity it is started with; this process gets its own back after.
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    std::string self = "/proc/self/exe";
    std::string filter = "--gtest_filter=DitheredLoader.WritesItsPictureForAParent";
    std::string variable = std::string(kChildOutput) + "=" + output;
    char* argv[] = {self.data(), filter.data(), nullptr};
    std::vector<char*> env;
    for (char** e = environ; *e != nullptr; ++e) env.push_back(*e);
    env.push_back(variable.data());
    env.push_back(nullptr);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, argv, env.data());
    sched_setaffinity(0, sizeof all, &all);
    ASSERT_EQ(spawned, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    Image fromChild;
    ASSERT_EQ(fromChild.loadTrueColor(output.c_str()), 0);
    EXPECT_EQ(colorsOf(fromChild), colorsOf(dithered(path, 64)));
}

TEST_F(DitheredLoader, FailsAsItsPlainCounterpartDoes) {
    const std::string good = write(paintSamplePicture(), "good.bmp");
    const std::vector<uint8_t> bytes = encodeBmp24(pictureOf(5, 4, noise));
    const std::string cut = folder.file("cut.bmp").string();
    std::ofstream(cut, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size() / 2));
    const std::string folderItself = folder.path().string();
    struct Case {
        const char* name;
        std::string file;
        int colorCount;
    };
    const Case cases[] = {
        {"no colors", good, 0},
        {"negative count", good, -1},
        {"more than 256", good, 257},
        {"smallest int", good, INT_MIN},
        {"largest int", good, INT_MAX},
        {"missing file", folder.file("none.bmp").string(), 64},
        {"a folder", folderItself, 64},
        {"cut-off file", cut, 64},
    };
    const Image before = pictureOf(3, 2, noise);
    auto expectUnchanged = [&](const Image& image) {
        EXPECT_EQ(image.width, before.width);
        EXPECT_EQ(image.height, before.height);
        EXPECT_EQ(colorsOf(image), colorsOf(before));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image plain = before;
        EXPECT_EQ(plain.loadAdaptive(c.file.c_str(), c.colorCount), -1);
        const std::string plainReason = describeFailure(lastLoadFailure());
        Image image = before;
        EXPECT_EQ(image.loadDithered(c.file.c_str(), c.colorCount), -1);
        EXPECT_EQ(describeFailure(lastLoadFailure()), plainReason);
        expectUnchanged(image);
        if (c.file == good) continue;  // the color count is all that is wrong

        EXPECT_EQ(plain.loadReduced(c.file.c_str()), -1);
        const std::string reducedReason = describeFailure(lastLoadFailure());
        EXPECT_EQ(image.loadReducedDithered(c.file.c_str()), -1);
        EXPECT_EQ(describeFailure(lastLoadFailure()), reducedReason);
        expectUnchanged(image);
    }
}

}  // namespace
