// The quantizer's entry point as a whole: the pixel limit its tallies rely on, and results that
// do not depend on how many threads do the work.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "image/bmp/bmp_encode.h"
#include "image/image.h"
#include "image/quantize/color_quantize.h"
#include "image/quantize/color_vector.h"
#include "image/quantize/parallel_ranges.h"
#include "support/bmp_bytes.h"
#include "support/painted_picture.h"
#include "support/rgb.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace colorquant;

namespace {

TEST(QuantizeColors, RefusesMorePixelsThanItsTalliesHold) {
    // One color, so a picture at the limit comes back at once, and unchanged.
    const Pixel color = rgb(12, 34, 56);
    std::vector<Pixel> pixels(static_cast<size_t>(kMaxPixelCount) + 1, color);
    pixels.back() = rgb(200, 0, 0);
    EXPECT_EQ(quantizeColors(pixels, 1).kind, FailureKind::tooManyPixels);
    std::vector<Pixel> palette;
    EXPECT_EQ(choosePalette(pixels, 1, palette).kind, FailureKind::tooManyPixels);
    EXPECT_EQ(pixels.back(), rgb(200, 0, 0));
    EXPECT_TRUE(std::all_of(pixels.begin(), pixels.end() - 1, [&](Pixel p) { return p == color; }));
    pixels.pop_back();
    EXPECT_FALSE(quantizeColors(pixels, 1).failed());
    EXPECT_TRUE(std::all_of(pixels.begin(), pixels.end(), [&](Pixel p) { return p == color; }));
}

// Smooth gradients with a little texture: few coarse cells per region, many colors, the kind
// of picture whose colors are counted one by one.
Pixel smooth(int32_t x, int32_t y) {
    const uint32_t ripple = (static_cast<uint32_t>(x * 7 + y * 13) % 5);
    return rgb(static_cast<uint32_t>(x / 6) % 256, static_cast<uint32_t>(y / 5) % 256, (static_cast<uint32_t>(x + y) / 11 + ripple) % 256);
}

// Every pixel unrelated to its neighbours: every coarse cell occupied.
Pixel scattered(int32_t x, int32_t y) {
    uint32_t h = static_cast<uint32_t>(x) * 0x9E3779B1u ^ static_cast<uint32_t>(y) * 0x85EBCA77u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 13;
    return rgb(h & 0xFF, (h >> 8) & 0xFF, (h >> 16) & 0xFF);
}

Image paint(int32_t width, int32_t height, Pixel (*color)(int32_t, int32_t)) {
    return paintPicture(width, height, color);
}

TEST(QuantizeColors, GivesTheSamePixelsWithAnyNumberOfThreads) {
    // Large enough that counting, k-means rounds and mapping all split their work.
    TempFolder folder;
    struct Case {
        const char* name;
        Image picture;
        int colorCount;
    };
    const Case cases[] = {
        {"colors counted one by one", paint(1500, 1000, smooth), 64},
        {"every coarse cell", paint(1200, 1000, scattered), 256},
        {"few colors wanted", paint(1500, 1000, smooth), 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.file("picture.bmp").string();
        ASSERT_TRUE(writeBmp24(path.c_str(), c.picture));
        std::vector<Pixel> first;
        const size_t threadCounts[] = {1, 2, 3, 15};
        for (const size_t threads : threadCounts) {
            SCOPED_TRACE(std::to_string(threads) + " threads");
            setWorkerThreads(threads);
            Image loaded;
            ASSERT_EQ(loaded.loadAdaptive(path.c_str(), c.colorCount), 0);
            if (first.empty()) first = loaded.pixels;
            EXPECT_TRUE(loaded.pixels == first);
        }
    }
    setWorkerThreads(0);
}

// The palette alone is the one the mapping uses: every pixel ends on its nearest entry.
TEST(QuantizeColors, ChoosesAloneThePaletteItMapsTo) {
    struct Case {
        const char* name;
        Image picture;
        int colorCount;
    };
    const Case cases[] = {
        {"colors counted one by one", paint(600, 400, smooth), 64},
        {"too many cells to count colors", paint(400, 300, scattered), 256},
        {"few colors wanted", paint(600, 400, smooth), 5},
        {"fewer colors than asked", paint(100, 3, smooth), 256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Pixel> palette;
        ASSERT_FALSE(choosePalette(c.picture.pixels, c.colorCount, palette).failed());
        EXPECT_LE(palette.size(), static_cast<size_t>(c.colorCount));
        std::vector<Pixel> mapped = c.picture.pixels;
        std::vector<Pixel> mappedPalette;
        ASSERT_FALSE(quantizeColors(mapped, c.colorCount, mappedPalette).failed());
        EXPECT_TRUE(mappedPalette == palette);
        for (size_t i = 0; i < mapped.size(); ++i) {
            int32_t nearest = INT32_MAX;
            for (const Pixel entry : palette) nearest = std::min(nearest, squaredDistance(c.picture.pixels[i], entry));
            ASSERT_EQ(squaredDistance(c.picture.pixels[i], mapped[i]), nearest) << "pixel " << i;
            ASSERT_NE(std::find(palette.begin(), palette.end(), mapped[i]), palette.end()) << "pixel " << i;
        }
    }
    // A picture of no more colors than asked is its own palette, in ascending order.
    const Image few = paint(100, 3, smooth);
    std::set<uint32_t> keys;
    for (const Pixel p : few.pixels) keys.insert(uint32_t{p.red} << 16 | uint32_t{p.green} << 8 | p.blue);
    std::vector<Pixel> distinct;
    for (const uint32_t key : keys) distinct.push_back(rgb(key >> 16, (key >> 8) & 0xff, key & 0xff));
    ASSERT_LE(distinct.size(), 256u);
    for (const int colorCount : {256, static_cast<int>(distinct.size())}) {
        std::vector<Pixel> palette;
        EXPECT_FALSE(choosePalette(few.pixels, colorCount, palette).failed());
        EXPECT_TRUE(palette == distinct) << colorCount;
    }
    for (const int colorCount : {0, 257}) {
        std::vector<Pixel> palette;
        EXPECT_EQ(choosePalette(few.pixels, colorCount, palette).kind, FailureKind::badColorCount) << colorCount;
    }
}

// A night scene: most of the picture dim smooth gradients, where a palette of many colors
// crowds its entries, beside a bright patch of scattered colors that makes the picture hold more
// colors than the palette search works on.
Pixel nightScene(int32_t x, int32_t y) {
    if (x >= 240) {
        const Pixel bright = scattered(x, y);
        return rgb(160 + bright.red % 96u, 160 + bright.green % 96u, 160 + bright.blue % 96u);
    }
    const uint32_t grain = (static_cast<uint32_t>(x) * 0x9E3779B1u ^ static_cast<uint32_t>(y) * 0x85EBCA77u) >> 30;
    return rgb(static_cast<uint32_t>(x) / 8, static_cast<uint32_t>(y) / 10, static_cast<uint32_t>(x + y) / 20 + grain);
}

double psnrOf(const std::vector<Pixel>& reference, const std::vector<Pixel>& result) {
    double squared = 0;
    for (size_t i = 0; i < reference.size(); ++i) squared += squaredDistance(reference[i], result[i]);
    return 10 * std::log10(255.0 * 255.0 * 3.0 * static_cast<double>(reference.size()) / squared);
}

// Plain weighted k-means over the picture's exact colors from the given palette until no color
// changes its center, then every pixel mapped to the nearest rounded center.
std::vector<Pixel> convergedFrom(const std::vector<Pixel>& pixels, std::vector<Pixel> palette) {
    std::map<uint32_t, uint64_t> counts;
    for (const Pixel p : pixels) ++counts[uint32_t{p.red} << 16 | uint32_t{p.green} << 8 | p.blue];
    std::vector<Vector3> colors;
    std::vector<double> weights;
    for (const auto& [key, count] : counts) {
        colors.push_back({static_cast<double>(key >> 16), static_cast<double>((key >> 8) & 0xff), static_cast<double>(key & 0xff)});
        weights.push_back(static_cast<double>(count));
    }
    std::vector<Vector3> centers;
    for (const Pixel p : palette) centers.push_back({static_cast<double>(p.red), static_cast<double>(p.green), static_cast<double>(p.blue)});
    std::vector<size_t> nearest(colors.size(), 0);
    for (bool moved = true; moved;) {
        moved = false;
        // A center at least twice as far from the color's center as the color is cannot be
        // nearer to it, which spares measuring most centers.
        std::vector<std::vector<double>> apart(centers.size(), std::vector<double>(centers.size()));
        for (size_t a = 0; a < centers.size(); ++a) {
            for (size_t b = 0; b < centers.size(); ++b) apart[a][b] = squaredDistance(centers[a], centers[b]);
        }
        for (size_t i = 0; i < colors.size(); ++i) {
            const size_t start = nearest[i];
            const double startDistance = squaredDistance(colors[i], centers[start]);
            size_t best = start;
            double bestDistance = startDistance;
            for (size_t c = 0; c < centers.size(); ++c) {
                if (apart[start][c] > 4 * startDistance) continue;
                const double d = squaredDistance(colors[i], centers[c]);
                if (d < bestDistance) {
                    best = c;
                    bestDistance = d;
                }
            }
            moved = moved || best != nearest[i];
            nearest[i] = best;
        }
        std::vector<Vector3> sums(centers.size(), Vector3{0, 0, 0});
        std::vector<double> weight(centers.size(), 0);
        for (size_t i = 0; i < colors.size(); ++i) {
            for (size_t c = 0; c < 3; ++c) sums[nearest[i]][c] += weights[i] * colors[i][c];
            weight[nearest[i]] += weights[i];
        }
        for (size_t c = 0; c < centers.size(); ++c) {
            if (weight[c] > 0) centers[c] = {sums[c][0] / weight[c], sums[c][1] / weight[c], sums[c][2] / weight[c]};
        }
    }
    for (size_t c = 0; c < centers.size(); ++c) {
        auto rounded = [&](size_t channel) { return static_cast<uint32_t>(std::lround(centers[c][channel])); };
        palette[c] = rgb(rounded(0), rounded(1), rounded(2));
    }
    std::vector<Pixel> mapped = pixels;
    for (Pixel& p : mapped) {
        Pixel best = palette[0];
        for (const Pixel entry : palette) {
            if (squaredDistance(p, entry) < squaredDistance(p, best)) best = entry;
        }
        p = best;
    }
    return mapped;
}

TEST(QuantizeColors, SettlesCloseToWhereKMeansConverges) {
    // More colors than the palette search works on, in few coarse cells: counted one by one.
    const Image picture = paint(400, 300, nightScene);
    for (const int colorCount : {64, 256}) {
        SCOPED_TRACE(std::to_string(colorCount) + " colors");
        std::vector<Pixel> pixels = picture.pixels;
        ASSERT_FALSE(quantizeColors(pixels, colorCount).failed());
        const std::set<uint32_t> used = [&] {
            std::set<uint32_t> keys;
            for (const Pixel p : pixels) keys.insert(uint32_t{p.red} << 16 | uint32_t{p.green} << 8 | p.blue);
            return keys;
        }();
        std::vector<Pixel> palette;
        for (const uint32_t key : used) palette.push_back(rgb(key >> 16, (key >> 8) & 0xff, key & 0xff));
        const double settled = psnrOf(picture.pixels, pixels);
        const double converged = psnrOf(picture.pixels, convergedFrom(picture.pixels, palette));
        EXPECT_GE(settled + 0.1, converged);
    }
}

// A large dim picture whose colors crowd into a narrow dark range, every eighth row a lit line
// of colors spread over a wider dark range. Large enough to be counted by coarse cells: more
// pixels than a small picture's exact count takes, and the lit lines reach more coarse cells
// than a large picture is counted color by color in. There a palette of many colors spaces its
// entries a few values apart, closer than the cells are wide.
Pixel crowdedDark(int32_t x, int32_t y) {
    const bool lit = y % 8 == 0;
    const uint32_t spread = lit ? 112 : 40;
    const uint32_t noise = lit ? 40 : 6;
    const auto ux = static_cast<uint32_t>(x);
    const auto uy = static_cast<uint32_t>(y);
    auto grain = [&](uint32_t salt) {
        uint32_t h = (ux * 0x9E3779B1u) ^ (uy * 0x85EBCA77u) ^ (salt * 0xC2B2AE3Du);
        h ^= h >> 15;
        h *= 0x2C1B3C6Du;
        h ^= h >> 12;
        return h % noise;
    };
    return rgb(ux * spread / 1024 + grain(1), uy * spread / 640 + grain(2), (ux + uy) * spread / 1664 + grain(3));
}

TEST(QuantizeColors, SettlesCrowdedDarkColorsOfALargePicture) {
    const Image picture = paint(1024, 640, crowdedDark);
    std::vector<Pixel> pixels = picture.pixels;
    std::vector<Pixel> palette;
    ASSERT_FALSE(quantizeColors(pixels, 256, palette).failed());
    const double settled = psnrOf(picture.pixels, pixels);
    const double converged = psnrOf(picture.pixels, convergedFrom(picture.pixels, palette));
    EXPECT_GE(settled + 0.1, converged);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define COLORQUANT_RESERVES_ADDRESS_SPACE 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define COLORQUANT_RESERVES_ADDRESS_SPACE 1
#endif
#endif

// Runs body in a child process and returns its exit status, or -1 if it did not exit by
// itself. The child is stopped after a minute, so a hang fails instead of blocking the run.
int exitStatusOfChild(const std::function<int()>& body) {
    const pid_t child = fork();
    if (child == 0) {
        alarm(60);
#ifdef COLORQUANT_RESERVES_ADDRESS_SPACE
        // The leak checker at exit would stop the parent's threads, which a forked child does
        // not have, and can wait for them until the alarm; the plain build checks the exit.
        _exit(body());
#else
        // A plain exit, static destructors and all: a process that forked must survive them.
        std::exit(body());
#endif
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Large enough to start threads for every stage, small enough to load quickly.
class AdaptiveInChild : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(writeBmp24(path_.c_str(), paint(1500, 1000, smooth)));
        ASSERT_EQ(parent_.loadAdaptive(path_.c_str(), 64), 0);
    }
    // 0 if a load in this process gives the parent's pixels.
    int loadAgain() const {
        Image again;
        if (again.loadAdaptive(path_.c_str(), 64) != 0) return 2;
        return again.pixels == parent_.pixels ? 0 : 3;
    }

    TempFolder folder_;
    std::string path_ = folder_.file("picture.bmp").string();
    Image parent_;
};

TEST_F(AdaptiveInChild, AForkAfterALoadLeavesAWorkingChild) {
#ifdef __SANITIZE_THREAD__
    GTEST_SKIP() << "ThreadSanitizer cannot start threads in the child of a process that has some";
#endif
    EXPECT_EQ(exitStatusOfChild([] { return 0; }), 0);
    EXPECT_EQ(exitStatusOfChild([&] { return loadAgain(); }), 0);
    EXPECT_EQ(exitStatusOfChild([&] { return loadAgain() + loadAgain(); }), 0);
    // And the parent's own threads still serve it.
    EXPECT_EQ(loadAgain(), 0);
}

TEST_F(AdaptiveInChild, LoadsTheSameUnderALimitOnTheAddressSpace) {
#ifdef COLORQUANT_RESERVES_ADDRESS_SPACE
    GTEST_SKIP() << "the sanitizers reserve far more address space than any limit worth testing";
#endif
    // Room for the picture and its file a few times over, not for an arena per thread.
    const std::string small = folder_.file("small.bmp").string();
    ASSERT_TRUE(writeBmp24(small.c_str(), paint(360, 270, scattered)));
    Image smallPicture;
    ASSERT_EQ(smallPicture.loadAdaptive(small.c_str(), 64), 0);
    for (const uint64_t headroom : {uint64_t{200} << 20, uint64_t{400} << 20}) {
        SCOPED_TRACE(std::to_string(headroom >> 20) + " MiB");
        EXPECT_EQ(exitStatusOfChild([&] {
                      rlimit current{};
                      getrlimit(RLIMIT_AS, &current);
                      // The size in use now, inherited from this test program, plus the headroom.
                      long pages = 0;
                      if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
                          if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
                          std::fclose(statm);
                      }
                      const rlimit limit{static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + headroom,
                                         current.rlim_max};
                      if (setrlimit(RLIMIT_AS, &limit) != 0) return 4;
                      for (int run = 0; run < 5; ++run) {
                          Image again;
                          if (again.loadAdaptive(small.c_str(), 64) != 0) return 5;
                          if (again.pixels != smallPicture.pixels) return 6;
                          if (const int status = loadAgain(); status != 0) return status;
                      }
                      return 0;
                  }),
                  0);
    }
}

}  // namespace
