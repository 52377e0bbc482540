// Inputs the fuzzer once found harmful, kept after their fix: every loader must survive them,
// returning 0 with a consistent picture or -1 with the picture untouched.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "image/image.h"

namespace {

namespace fs = std::filesystem;

using Loader = int (Image::*)(const char*);

TEST(Crashers, EveryLoaderSurvivesEveryKeptInput) {
    const fs::path folder = COLORQUANT_CRASHERS_DIR;
    ASSERT_TRUE(fs::is_directory(folder)) << folder;
    const std::pair<const char*, Loader> loaders[] = {
        {"loadTrueColor", &Image::loadTrueColor},
        {"loadReduced", &Image::loadReduced},
        {"loadReddened", &Image::loadReddened},
        {"loadPalette", &Image::loadPalette},
        {"loadReducedDithered", &Image::loadReducedDithered},
    };
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() != ".bmp") continue;
        const std::string path = entry.path().string();
        for (const auto& [name, loader] : loaders) {
            SCOPED_TRACE(path + " through " + name);
            Image image;
            image.width = 1;
            image.height = 1;
            image.pixels.assign(1, Pixel(1, 2, 3));
            const int result = (image.*loader)(path.c_str());
            if (result == 0) {
                EXPECT_GT(image.width, 0);
                EXPECT_GT(image.height, 0);
                EXPECT_EQ(image.pixels.size(), static_cast<size_t>(image.width) * static_cast<size_t>(image.height));
            } else {
                EXPECT_EQ(result, -1);
                EXPECT_EQ(image.width, 1);
                EXPECT_EQ(image.pixels.size(), 1u);
            }
        }
    }
}

}  // namespace
