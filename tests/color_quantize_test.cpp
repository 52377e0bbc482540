// The quantizer's entry point as a whole: the pixel limit its tallies rely on, and results that
// do not depend on how many threads do the work.
#include <gtest/gtest.h>

#include <algorithm>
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
#include "image/quantize/parallel_ranges.h"
#include "support/bmp_bytes.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

Pixel rgb(uint32_t red, uint32_t green, uint32_t blue) {
    return Pixel(static_cast<uint8_t>(blue), static_cast<uint8_t>(green), static_cast<uint8_t>(red));
}

TEST(QuantizeColors, RefusesMorePixelsThanItsTalliesHold) {
    // One color, so a picture at the limit comes back at once, and unchanged.
    const Pixel color = rgb(12, 34, 56);
    std::vector<Pixel> pixels(static_cast<size_t>(kMaxPixelCount) + 1, color);
    pixels.back() = rgb(200, 0, 0);
    EXPECT_FALSE(quantizeColors(pixels, 1));
    EXPECT_EQ(pixels.back(), rgb(200, 0, 0));
    EXPECT_TRUE(std::all_of(pixels.begin(), pixels.end() - 1, [&](Pixel p) { return p == color; }));
    pixels.pop_back();
    EXPECT_TRUE(quantizeColors(pixels, 1));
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
    Image picture;
    picture.width = width;
    picture.height = height;
    picture.pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) picture.setPixel(x, y, color(x, y));
    }
    return picture;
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

// Runs body in a child process and returns its exit status, or -1 if it did not exit by
// itself. The child is stopped after a minute, so a hang fails instead of blocking the run.
int exitStatusOfChild(const std::function<int()>& body) {
    const pid_t child = fork();
    if (child == 0) {
        alarm(60);
        // A plain exit, static destructors and all: a process that forked must survive them.
        std::exit(body());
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
    EXPECT_EQ(exitStatusOfChild([] { return 0; }), 0);
    EXPECT_EQ(exitStatusOfChild([&] { return loadAgain(); }), 0);
    EXPECT_EQ(exitStatusOfChild([&] { return loadAgain() + loadAgain(); }), 0);
    // And the parent's own threads still serve it.
    EXPECT_EQ(loadAgain(), 0);
}

#if defined(__SANITIZE_ADDRESS__)
#define COLORQUANT_RESERVES_ADDRESS_SPACE 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define COLORQUANT_RESERVES_ADDRESS_SPACE 1
#endif
#endif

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
