// The library's public face: quantize on pictures in memory of every layout it takes, against
// Image's loaders on the same pixels, with the options checked where they are set.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "colorquant/colorquant.h"
#include "image/bmp/bmp_encode.h"
#include "image/failure.h"
#include "image/image.h"
#include "image/quantize/parallel_ranges.h"
#include "sample/sample_picture.h"
#include "support/painted_picture.h"
#include "support/temp_folder.h"

namespace cq = colorquant;

namespace {

// The picture's rows as they lie in the Image's memory, row 0 first, RGB.
cq::ImageRows rowsOf(const cq::Image& image) {
    return cq::ImageRows::rgb(reinterpret_cast<const uint8_t*>(image.pixels.data()), image.width, image.height);
}

// A picture larger than the quantizer's threshold for threads, of many colors, with an edge.
cq::Image largePicture() {
    return cq::paintPicture(1200, 500, [](int32_t x, int32_t y) {
        const auto wave = static_cast<uint8_t>(128 + 120 * std::sin(x * 0.05 + y * 0.03));
        return cq::Pixel(static_cast<uint8_t>(x * 255 / 1200), wave, static_cast<uint8_t>(x < 600 ? y / 2 : 255 - y / 2));
    });
}

cq::Options optionsFor(int colors, bool dither) {
    cq::Options options;
    EXPECT_EQ(options.setColors(colors), cq::Error::none);
    options.setDithering(dither);
    return options;
}

void expectSameResult(const cq::Result& a, const cq::Result& b) {
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.height, b.height);
    EXPECT_TRUE(a.palette == b.palette);
    EXPECT_TRUE(a.indices == b.indices);
    EXPECT_EQ(a.meanSquaredError, b.meanSquaredError);
}

// Image's adaptive loaders and quantize take one path: on the same pixels, in the order the
// loaders diffuse them, the view of quantize's palette and indices is the loaded picture.
TEST(LibraryQuantize, GivesWhatTheLoadersShow) {
    const cq::TempFolder folder;
    const std::string path = folder.file("sample.bmp").string();
    const cq::Image sample = cq::paintSamplePicture();
    ASSERT_TRUE(cq::writeBmp24(path.c_str(), sample));
    for (const int colors : {2, 16, 256}) {
        for (const bool dither : {false, true}) {
            SCOPED_TRACE(std::to_string(colors) + (dither ? " colors, dithered" : " colors"));
            cq::Image loaded;
            ASSERT_EQ(dither ? loaded.loadDithered(path.c_str(), colors) : loaded.loadAdaptive(path.c_str(), colors), 0);
            cq::Result result;
            ASSERT_EQ(cq::quantize(rowsOf(sample), optionsFor(colors, dither), result), cq::Error::none);
            EXPECT_LE(result.palette.size(), static_cast<size_t>(colors));
            for (const cq::Rgba& entry : result.palette) EXPECT_EQ(entry.a, 255);
            const std::vector<uint8_t> shown = cq::expandToRgb(result);
            ASSERT_EQ(shown.size(), loaded.pixels.size() * 3);
            EXPECT_EQ(std::memcmp(shown.data(), loaded.pixels.data(), shown.size()), 0);
            // The figures are those of the view against the picture.
            double sum = 0;
            const auto* original = reinterpret_cast<const uint8_t*>(sample.pixels.data());
            for (size_t i = 0; i < shown.size(); ++i) sum += (shown[i] - original[i]) * (shown[i] - original[i]);
            EXPECT_DOUBLE_EQ(result.meanSquaredError, sum / static_cast<double>(shown.size()));
            EXPECT_DOUBLE_EQ(result.psnr, 10 * std::log10(255.0 * 255.0 / result.meanSquaredError));
        }
    }
}

// The same picture in every layout quantize takes gives the same result, indices top row
// first: padded rows, rows bottom up, and four channels of which alpha is 255 throughout.
TEST(LibraryQuantize, EveryLayoutOfOnePictureGivesOneResult) {
    const cq::Image picture = largePicture();
    const size_t width = static_cast<size_t>(picture.width);
    const size_t height = static_cast<size_t>(picture.height);
    struct Layout {
        const char* name;
        cq::Channels channels;
        size_t padding;
        cq::RowOrder order;
    };
    const Layout layouts[] = {
        {"RGB padded", cq::Channels::rgb, 5, cq::RowOrder::topDown},
        {"RGB bottom up", cq::Channels::rgb, 0, cq::RowOrder::bottomUp},
        {"opaque RGBA", cq::Channels::rgba, 0, cq::RowOrder::topDown},
        {"opaque RGBA padded, bottom up", cq::Channels::rgba, 3, cq::RowOrder::bottomUp},
    };
    for (const bool dither : {false, true}) {
        cq::Result reference;
        ASSERT_EQ(cq::quantize(rowsOf(picture), optionsFor(64, dither), reference), cq::Error::none);
        EXPECT_EQ(reference.indices.size(), width * height);
        EXPECT_GT(reference.psnr, 18);
        for (const Layout& layout : layouts) {
            SCOPED_TRACE(std::string(layout.name) + (dither ? ", dithered" : ""));
            const size_t channels = static_cast<size_t>(layout.channels);
            const size_t stride = width * channels + layout.padding;
            std::vector<uint8_t> bytes(stride * height, 77);
            for (size_t y = 0; y < height; ++y) {
                const size_t memoryRow = layout.order == cq::RowOrder::topDown ? y : height - 1 - y;
                for (size_t x = 0; x < width; ++x) {
                    const cq::Pixel p = picture.pixels[y * width + x];
                    uint8_t* out = bytes.data() + memoryRow * stride + x * channels;
                    out[0] = p.red;
                    out[1] = p.green;
                    out[2] = p.blue;
                    if (channels == 4) out[3] = 255;
                }
            }
            const cq::ImageRows rows =
                cq::ImageRows::withChannels(layout.channels, bytes.data(), picture.width, picture.height, stride, layout.order);
            cq::Result result;
            ASSERT_EQ(cq::quantize(rows, optionsFor(64, dither), result), cq::Error::none);
            expectSameResult(result, reference);
        }
    }
}

// Whatever the threads, the same palette, indices and figures: asked for through the options,
// and started for certain (setWorkerThreads, which holds even on a machine of one processor),
// on a picture of 600,000 pixels and on one of 100,000, whose search takes threads too.
TEST(LibraryQuantize, SameResultForAnyThreadCount) {
    const cq::Image pictures[] = {largePicture(), cq::paintPicture(400, 250, [](int32_t x, int32_t y) {
                                      return cq::Pixel(static_cast<uint8_t>(x ^ y), static_cast<uint8_t>(y),
                                                       static_cast<uint8_t>(x * 3 / 4));
                                  })};
    for (const cq::Image& picture : pictures) {
        for (const int colors : {16, 200}) {
            for (const bool dither : {false, true}) {
                SCOPED_TRACE(std::to_string(picture.width) + " wide, " + std::to_string(colors) + (dither ? " dithered" : ""));
                cq::Options options = optionsFor(colors, dither);
                cq::Result reference;
                ASSERT_EQ(options.setThreads(1), cq::Error::none);
                ASSERT_EQ(cq::quantize(rowsOf(picture), options, reference), cq::Error::none);
                for (const int threads : {0, 2, 3, 16}) {
                    SCOPED_TRACE(threads);
                    ASSERT_EQ(options.setThreads(threads), cq::Error::none);
                    cq::Result asked;
                    ASSERT_EQ(cq::quantize(rowsOf(picture), options, asked), cq::Error::none);
                    expectSameResult(asked, reference);
                    if (threads == 0) continue;
                    cq::setWorkerThreads(static_cast<size_t>(threads));
                    ASSERT_EQ(options.setThreads(0), cq::Error::none);
                    cq::Result started;
                    const cq::Error error = cq::quantize(rowsOf(picture), options, started);
                    cq::setWorkerThreads(0);
                    ASSERT_EQ(error, cq::Error::none);
                    expectSameResult(started, reference);
                }
            }
        }
    }
}

// What the header promises of threads: calls at once, on shared pictures and options, each
// get the result of a call alone, whether its steps found the helper threads free or busy.
// Run under ThreadSanitizer too, where a race is an error even when the results agree.
TEST(LibraryQuantize, CallsFromSeveralThreadsAtOnceGiveEachTheResultAlone) {
    const cq::Image picture = largePicture();
    // An RGBA picture with a soft edge of partial alpha: the other quantizer's path.
    const int32_t width = 300, height = 200;
    std::vector<uint8_t> rgba(size_t{width} * height * 4);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            uint8_t* p = &rgba[(size_t(y) * width + size_t(x)) * 4];
            p[0] = static_cast<uint8_t>(x * 255 / width);
            p[1] = static_cast<uint8_t>(y * 255 / height);
            p[2] = static_cast<uint8_t>((x ^ y) & 0xff);
            p[3] = static_cast<uint8_t>(std::min(255, std::max(0, (x - 100) * 4)));
        }
    }
    struct Work {
        cq::ImageRows rows;
        cq::Options options;
        cq::Result alone;
    };
    std::vector<Work> works;
    for (const bool dither : {false, true}) {
        for (const int threads : {1, 0}) {
            cq::Options options = optionsFor(dither ? 48 : 200, dither);
            EXPECT_EQ(options.setThreads(threads), cq::Error::none);
            works.push_back({rowsOf(picture), options, {}});
            works.push_back({cq::ImageRows::rgba(rgba.data(), width, height), options, {}});
        }
    }
    for (Work& work : works) ASSERT_EQ(cq::quantize(work.rows, work.options, work.alone), cq::Error::none);

    constexpr size_t kRounds = 2;
    std::vector<std::vector<cq::Result>> results(works.size(), std::vector<cq::Result>(kRounds));
    std::vector<cq::Error> errors(works.size() * kRounds, cq::Error::none);
    std::vector<std::thread> threads;
    for (size_t w = 0; w < works.size(); ++w) {
        threads.emplace_back([&, w] {
            for (size_t round = 0; round < kRounds; ++round) {
                errors[w * kRounds + round] = cq::quantize(works[w].rows, works[w].options, results[w][round]);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (size_t w = 0; w < works.size(); ++w) {
        SCOPED_TRACE(w);
        for (size_t round = 0; round < kRounds; ++round) {
            ASSERT_EQ(errors[w * kRounds + round], cq::Error::none);
            expectSameResult(results[w][round], works[w].alone);
        }
    }
}

// A caller's cap holds for its calls alone, the least of nested caps, and ends with its scope.
TEST(LibraryQuantize, ThreadCapHoldsForItsScope) {
    // Sixteen threads allowed whatever the processors, so that on a machine of one processor
    // the caps still have something to cut.
    cq::setWorkerThreads(16);
    const size_t uncapped = cq::workersFor(1000, 1, 64);
    EXPECT_EQ(uncapped, 16u);
    {
        const cq::ThreadCap two(2);
        EXPECT_EQ(cq::workersFor(1000, 1, 64), 2u);
        {
            const cq::ThreadCap eight(8);
            EXPECT_EQ(cq::workersFor(1000, 1, 64), 2u);
            const cq::ThreadCap one(1);
            EXPECT_EQ(cq::workersFor(1000, 1, 64), 1u);
        }
        EXPECT_EQ(cq::workersFor(1000, 1, 64), 2u);
    }
    EXPECT_EQ(cq::workersFor(1000, 1, 64), uncapped);
    cq::setWorkerThreads(0);
}

// Strength 1 is the diffusion the loaders draw; at 0 no error is carried, so every pixel is in
// a nearest palette color, as without dithering; between, another picture.
TEST(LibraryQuantize, DitherStrengthScalesTheErrorCarried) {
    const cq::Image picture = largePicture();
    cq::Result full;
    cq::Result plain;
    ASSERT_EQ(cq::quantize(rowsOf(picture), optionsFor(32, true), full), cq::Error::none);
    ASSERT_EQ(cq::quantize(rowsOf(picture), optionsFor(32, false), plain), cq::Error::none);
    // A strength alone leaves dithering as it was: off.
    cq::Options options = optionsFor(32, false);
    ASSERT_EQ(options.setDitherStrength(0.5f), cq::Error::none);
    EXPECT_FALSE(options.dithering());
    cq::Result notOn;
    ASSERT_EQ(cq::quantize(rowsOf(picture), options, notOn), cq::Error::none);
    expectSameResult(notOn, plain);

    options.setDithering(true);
    ASSERT_EQ(options.setDitherStrength(1.f), cq::Error::none);
    cq::Result one;
    ASSERT_EQ(cq::quantize(rowsOf(picture), options, one), cq::Error::none);
    expectSameResult(one, full);

    ASSERT_EQ(options.setDitherStrength(0.f), cq::Error::none);
    cq::Result none;
    ASSERT_EQ(cq::quantize(rowsOf(picture), options, none), cq::Error::none);
    EXPECT_TRUE(none.palette == plain.palette);
    // Each pixel in an entry as near as the mapping's by the quantizer's distance (red, green
    // and blue weighted 5, 10 and 4); of equally near ones the diffusion, which orders the
    // palette its own way, may take another.
    ASSERT_EQ(none.indices.size(), plain.indices.size());
    size_t farther = 0;
    for (size_t i = 0; i < none.indices.size(); ++i) {
        const cq::Pixel& color = picture.pixels[i];
        auto distance = [&](uint8_t index) {
            const cq::Rgba& entry = none.palette[index];
            const int dr = color.red - entry.r;
            const int dg = color.green - entry.g;
            const int db = color.blue - entry.b;
            return 5 * dr * dr + 10 * dg * dg + 4 * db * db;
        };
        if (distance(none.indices[i]) != distance(plain.indices[i])) ++farther;
    }
    EXPECT_EQ(farther, 0u);

    ASSERT_EQ(options.setDitherStrength(0.5f), cq::Error::none);
    cq::Result half;
    ASSERT_EQ(cq::quantize(rowsOf(picture), options, half), cq::Error::none);
    EXPECT_TRUE(half.palette == plain.palette);
    EXPECT_FALSE(half.indices == full.indices);
    EXPECT_FALSE(half.indices == plain.indices);
}

// A picture of no more colors than asked for comes back exactly, its colors the palette.
TEST(LibraryQuantize, FewColorsComeBackExactly) {
    const uint8_t bytes[] = {10, 20, 30, 200, 0, 0, 10, 20, 30, /**/ 0, 0, 0, 200, 0, 0, 1, 2, 3};
    const cq::ImageRows rows = cq::ImageRows::rgb(bytes, 3, 2);
    for (const bool dither : {false, true}) {
        cq::Result result;
        ASSERT_EQ(cq::quantize(rows, optionsFor(4, dither), result), cq::Error::none);
        EXPECT_EQ(result.palette.size(), 4u);
        EXPECT_EQ(result.meanSquaredError, 0);
        EXPECT_EQ(result.psnr, std::numeric_limits<double>::infinity());
        const std::vector<uint8_t> shown = cq::expandToRgb(result);
        EXPECT_TRUE(std::vector<uint8_t>(bytes, bytes + sizeof bytes) == shown);
        const std::vector<uint8_t> withAlpha = cq::expandToRgba(result);
        ASSERT_EQ(withAlpha.size(), 24u);
        EXPECT_EQ(withAlpha[3], 255);
    }
    cq::Result one;
    ASSERT_EQ(cq::quantize(rows, optionsFor(1, false), one), cq::Error::none);
    EXPECT_EQ(one.palette.size(), 1u);
}

// Each setter refuses what lies outside its range and then leaves the option as it was.
TEST(LibraryOptions, OutOfRangeValuesAreRefusedAndLeaveTheOptionsAlone) {
    struct Case {
        const char* name;
        cq::Error (*set)(cq::Options&);
        cq::Error expected;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    static float notANumber;
    notANumber = nan;
    const Case cases[] = {
        {"0 colors", [](cq::Options& o) { return o.setColors(0); }, cq::Error::badColorCount},
        {"257 colors", [](cq::Options& o) { return o.setColors(257); }, cq::Error::badColorCount},
        {"-1 colors", [](cq::Options& o) { return o.setColors(-1); }, cq::Error::badColorCount},
        {"strength below 0", [](cq::Options& o) { return o.setDitherStrength(-0.01f); }, cq::Error::badDitherStrength},
        {"strength above 1", [](cq::Options& o) { return o.setDitherStrength(1.01f); }, cq::Error::badDitherStrength},
        {"strength NaN", [](cq::Options& o) { return o.setDitherStrength(notANumber); }, cq::Error::badDitherStrength},
        {"-1 threads", [](cq::Options& o) { return o.setThreads(-1); }, cq::Error::badThreadCount},
        {"257 threads", [](cq::Options& o) { return o.setThreads(257); }, cq::Error::badThreadCount},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cq::Options options;
        ASSERT_EQ(c.set(options), c.expected);
        EXPECT_STRNE(cq::errorText(c.expected), cq::errorText(cq::Error::none));
        const cq::Options defaults;
        EXPECT_EQ(options.colors(), defaults.colors());
        EXPECT_EQ(options.dithering(), defaults.dithering());
        EXPECT_EQ(options.ditherStrength(), defaults.ditherStrength());
        EXPECT_EQ(options.threads(), defaults.threads());
    }
    cq::Options edges;
    EXPECT_EQ(edges.setColors(1), cq::Error::none);
    EXPECT_EQ(edges.setColors(256), cq::Error::none);
    EXPECT_EQ(edges.setThreads(256), cq::Error::none);
    EXPECT_EQ(edges.setDitherStrength(0.f), cq::Error::none);
    EXPECT_EQ(edges.colors(), 256);
    EXPECT_EQ(edges.threads(), 256);
    EXPECT_EQ(edges.ditherStrength(), 0.f);
}

// A picture whose fields do not describe rows in memory is refused before a byte is read, and
// the result is left as it was.
TEST(LibraryQuantize, PicturesThatCannotBeRowsAreRefused) {
    const uint8_t bytes[16] = {};
    struct Case {
        const char* name;
        cq::ImageRows rows;
        cq::Error expected;
    };
    const Case cases[] = {
        {"made by no one", cq::ImageRows(), cq::Error::noPixels},
        {"no pixels", cq::ImageRows::rgb(nullptr, 1, 1), cq::Error::noPixels},
        {"width 0", cq::ImageRows::rgb(bytes, 0, 1), cq::Error::badSize},
        {"height -1", cq::ImageRows::rgba(bytes, 1, -1), cq::Error::badSize},
        {"stride short of a row", cq::ImageRows::rgb(bytes, 2, 2, 5), cq::Error::shortStride},
        {"stride short of an RGBA row", cq::ImageRows::rgba(bytes, 2, 1, 6, cq::RowOrder::bottomUp), cq::Error::shortStride},
        {"two channels", cq::ImageRows::withChannels(static_cast<cq::Channels>(2), bytes, 2, 2), cq::Error::badChannels},
        {"neither row order", cq::ImageRows::rgb(bytes, 2, 2, 0, static_cast<cq::RowOrder>(2)), cq::Error::badRowOrder},
        {"rows past the address space", cq::ImageRows::rgb(bytes, 1, 3, SIZE_MAX / 2), cq::Error::rowsPastMemory},
        {"more than 2^28 pixels", cq::ImageRows::rgb(bytes, 1 << 15, (1 << 13) + 1), cq::Error::tooManyPixels},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cq::Result result;
        result.width = 7;
        result.palette.resize(3);
        EXPECT_EQ(cq::quantize(c.rows, cq::Options{}, result), c.expected);
        EXPECT_EQ(result.width, 7);
        EXPECT_EQ(result.palette.size(), 3u);
        EXPECT_TRUE(result.indices.empty());
    }
}

// Every error has its own words, and a result that does not hold together has no view.
TEST(LibraryErrors, EachErrorHasItsOwnText) {
    std::vector<std::string> texts;
    for (int e = 0; e <= static_cast<int>(cq::Error::cannotWrite); ++e) {
        const char* text = cq::errorText(static_cast<cq::Error>(e));
        ASSERT_NE(text, nullptr);
        for (const std::string& other : texts) EXPECT_NE(other, text);
        texts.emplace_back(text);
    }
    EXPECT_NE(cq::errorText(static_cast<cq::Error>(200)), nullptr);
    // Memory running out has one wording, whichever part says it.
    EXPECT_EQ(cq::describeFailure(cq::Failure{cq::FailureKind::outOfMemory, "", "", 0, 0, 0}),
              cq::errorText(cq::Error::outOfMemory));
    EXPECT_STREQ(cq::versionText(), COLORQUANT_EXPECTED_VERSION);
    const std::string macros = std::to_string(COLORQUANT_VERSION_MAJOR) + "." + std::to_string(COLORQUANT_VERSION_MINOR) +
                               "." + std::to_string(COLORQUANT_VERSION_PATCH);
    EXPECT_EQ(macros, cq::versionText());

    cq::Result broken;
    broken.width = 2;
    broken.height = 1;
    broken.palette.resize(2);
    broken.indices = {0, 2};
    EXPECT_TRUE(cq::expandToRgb(broken).empty());
    broken.indices = {0};
    EXPECT_TRUE(cq::expandToRgba(broken).empty());
}

}  // namespace
