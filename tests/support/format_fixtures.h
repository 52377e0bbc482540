// What the format tests share: a folder to write fixtures into, loading them, and the colors a
// picture should show, top row first, as the fixtures are written.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image/failure.h"
#include "image/image.h"
#include "support/bmp_bytes.h"
#include "support/picture_writers.h"
#include "support/rgb.h"

namespace colorquant {

// The color on the white window of a straight-alpha pixel.
inline int overWhite(int value, int alpha) { return (value * alpha + 255 * (255 - alpha) + 127) / 255; }

inline Rgb overWhite(const Rgba8& p) {
    return {overWhite(p.red, p.alpha), overWhite(p.green, p.alpha), overWhite(p.blue, p.alpha)};
}

// A loaded picture's colors turned to top row first, to compare with what was written.
inline std::vector<Rgb> topFirstColors(const Image& image) {
    std::vector<Rgb> colors;
    for (int32_t y = image.height - 1; y >= 0; --y) {
        for (int32_t x = 0; x < image.width; ++x) {
            const Pixel& p = image.pixels[static_cast<size_t>(y) * static_cast<size_t>(image.width) + static_cast<size_t>(x)];
            colors.push_back({p.red, p.green, p.blue});
        }
    }
    return colors;
}

// A value that differs from pixel to pixel and channel to channel, in 0 to maxValue.
inline unsigned patternValue(int32_t x, int32_t y, int channel, unsigned maxValue) {
    const unsigned mixed = static_cast<unsigned>(x) * 2654435761u ^ static_cast<unsigned>(y) * 40503u ^
                           static_cast<unsigned>(channel) * 2246822519u;
    return (mixed >> 7) % (maxValue + 1);
}

// Parameterised cases are named by their name field.
template <typename Case>
std::string caseName(const ::testing::TestParamInfo<Case>& info) {
    return info.param.name;
}

class FormatFiles : public ::testing::Test {
protected:
    TempFolder folder;

    std::string write(const char* name, const Bytes& bytes) {
        const std::filesystem::path path = folder.file(name);
        writeFileBytes(path, bytes);
        return path.string();
    }

    // The file loads as width x height pixels of the expected colors (top row first), and
    // loadPalette takes it exactly when it stores a palette.
    void expectPicture(const char* name, const Bytes& bytes, int32_t width, int32_t height,
                       const std::vector<Rgb>& expected, bool paletted) {
        const Image image = load(name, bytes);
        EXPECT_EQ(image.width, width);
        EXPECT_EQ(image.height, height);
        EXPECT_EQ(topFirstColors(image), expected);
        Image palette;
        EXPECT_EQ(palette.loadPalette(folder.file(name).c_str()), paletted ? 0 : -1);
        if (paletted) {
            EXPECT_EQ(topFirstColors(palette), expected);
        }
    }

    // loadTrueColor of bytes written under name; fails the test if it does not load.
    Image load(const char* name, const Bytes& bytes) {
        const std::string path = write(name, bytes);
        Image image;
        EXPECT_EQ(image.loadTrueColor(path.c_str()), 0) << name << ": " << describeFailure(lastLoadFailure());
        return image;
    }
};

}  // namespace colorquant
