// Inputs the fuzzer once found harmful, kept after their fix: every loader must survive them,
// returning 0 with a consistent picture or -1 with the picture untouched.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "image/image.h"
#include "support/load_outcome.h"

using namespace colorquant;

namespace {

namespace fs = std::filesystem;

using Load = std::function<int(Image&, const char*)>;

// Runs each file in the crashers folder through a table of loaders and checks the picture left
// behind. Every load starts from a new marker picture, so no result leaks into the next. A return
// of 0 must leave a whole picture; otherwise the code must be -1 and the marker intact.
TEST(Crashers, EveryLoaderSurvivesEveryKeptInput) {
    const fs::path folder = COLORQUANT_CRASHERS_DIR;
    // Stops here on a missing folder, before the directory iterator would throw.
    ASSERT_TRUE(fs::is_directory(folder)) << folder;
    // A std::function calls a member pointer with the Image as its first argument; loadAdaptive
    // also needs a color count, so lambdas fix one.
    const std::pair<const char*, Load> loaders[] = {
        {"loadTrueColor", &Image::loadTrueColor},
        {"loadReduced", &Image::loadReduced},
        {"loadReddened", &Image::loadReddened},
        {"loadPalette", &Image::loadPalette},
        {"loadAdaptive, 1 color", [](Image& image, const char* file) { return image.loadAdaptive(file, 1); }},
        {"loadAdaptive, 64 colors", [](Image& image, const char* file) { return image.loadAdaptive(file, 64); }},
        {"loadAdaptive, 256 colors", [](Image& image, const char* file) { return image.loadAdaptive(file, 256); }},
        {"loadReducedDithered", &Image::loadReducedDithered},
    };
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename() == "README.md") continue;
        const std::string path = entry.path().string();
        for (const auto& [name, load] : loaders) {
            SCOPED_TRACE(path + " through " + name);
            Image image = markerPicture();
            const int result = load(image, path.c_str());
            if (result == 0) {
                EXPECT_TRUE(isWholePicture(image)) << image.width << " x " << image.height;
            } else {
                EXPECT_EQ(result, -1);
                EXPECT_TRUE(isMarkerPicture(image));
            }
        }
    }
}

}  // namespace
