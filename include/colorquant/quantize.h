// Quantizing a picture held in memory: pixels in, a palette of at most 256 RGBA colors and one
// index per pixel out, with the figures of the result. This header, error.h and version.h are
// the target colorquant::quantize (pkg-config colorquant), which needs no image library.
//
// Threads: quantize, expandToRgb, expandToRgba, errorText and versionText may be called from
// any number of threads at once, on the same pictures and Options too, as long as each call has
// a Result of its own and nothing changes the picture or the Options meanwhile; each gets the
// result it would get alone. An Options or Result is an ordinary value: one thread may change
// it while no other uses it. quantize's helper threads (Options::setThreads) are one pool for
// the whole program: a step of one call spreads over them while a step of another, made while
// they are busy, runs on its caller's thread alone, to the same result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "colorquant/error.h"
#include "colorquant/version.h"
#include "colorquant/visibility.h"

namespace colorquant {

// One palette entry. Colors are not premultiplied: a pixel drawn in this entry shows red,
// green and blue at alpha / 255 coverage.
struct Rgba {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    uint8_t a = 255;
    friend bool operator==(const Rgba& x, const Rgba& y) {
        return x.r == y.r && x.g == y.g && x.b == y.b && x.a == y.a;
    }
    friend bool operator!=(const Rgba& x, const Rgba& y) { return !(x == y); }
};

enum class Channels : uint8_t { rgb = 3, rgba = 4 };
enum class RowOrder : uint8_t { topDown, bottomUp };

// A picture the caller owns, made by name so that the layout is said where it is made:
//     ImageRows::rgb(pixels, width, height)                  packed rows, top row first
//     ImageRows::rgba(pixels, width, height, stride, RowOrder::bottomUp)
// height rows of width pixels of 8-bit samples, each pixel three (R, G, B) or four (R, G, B, A)
// bytes. stride is the distance in bytes from the start of one row in memory to the next, at
// least a row's bytes; 0 means exactly that, packed rows. rowOrder says whether the first row
// in memory is the top or the bottom of the picture. Nothing is checked until the rows are
// used: quantize and writeTrueColorPng say what is wrong with them.
class ImageRows {
public:
    // No picture at all: quantize refuses it (noPixels).
    ImageRows() = default;

    static ImageRows rgb(const uint8_t* pixels, int32_t width, int32_t height, size_t stride = 0,
                         RowOrder rowOrder = RowOrder::topDown) {
        return ImageRows(Channels::rgb, pixels, width, height, stride, rowOrder);
    }
    static ImageRows rgba(const uint8_t* pixels, int32_t width, int32_t height, size_t stride = 0,
                          RowOrder rowOrder = RowOrder::topDown) {
        return ImageRows(Channels::rgba, pixels, width, height, stride, rowOrder);
    }
    // For a layout held in a variable.
    static ImageRows withChannels(Channels channels, const uint8_t* pixels, int32_t width, int32_t height,
                                  size_t stride = 0, RowOrder rowOrder = RowOrder::topDown) {
        return ImageRows(channels, pixels, width, height, stride, rowOrder);
    }

    const uint8_t* pixels() const { return pixels_; }
    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    Channels channels() const { return channels_; }
    RowOrder rowOrder() const { return rowOrder_; }
    // The stride given, or for 0 a packed row's bytes (0 where the width is below 1).
    size_t stride() const {
        if (stride_ != 0 || width_ < 1) return stride_;
        return static_cast<size_t>(width_) * static_cast<size_t>(channels_);
    }

private:
    ImageRows(Channels channels, const uint8_t* pixels, int32_t width, int32_t height, size_t stride,
              RowOrder rowOrder)
        : pixels_(pixels), width_(width), height_(height), stride_(stride), channels_(channels), rowOrder_(rowOrder) {}

    const uint8_t* pixels_ = nullptr;
    int32_t width_ = 0;
    int32_t height_ = 0;
    size_t stride_ = 0;
    Channels channels_ = Channels::rgb;
    RowOrder rowOrder_ = RowOrder::topDown;
};

// How to quantize. A setter that checks its value leaves the option as it was when it returns
// an error.
class COLORQUANT_API Options {
public:
    // 1 to 256 (default 256); otherwise badColorCount.
    [[nodiscard]] Error setColors(int count);
    // Error diffusion (default off).
    void setDithering(bool on);
    // How much of each pixel's error diffusion carries on to its neighbours, 0 to 1 (default
    // 1); otherwise badDitherStrength. It counts where dithering is on and does not turn it on.
    [[nodiscard]] Error setDitherStrength(float strength);
    // 0 (the default) uses every processor this process may run on; 1 to 256 at most that
    // many threads; otherwise badThreadCount. The result is the same whatever the number.
    [[nodiscard]] Error setThreads(int count);

    int colors() const { return colors_; }
    bool dithering() const { return dithering_; }
    float ditherStrength() const { return ditherStrength_; }
    int threads() const { return threads_; }

private:
    int colors_ = 256;
    bool dithering_ = false;
    float ditherStrength_ = 1.0f;
    int threads_ = 0;
};

struct Result {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<Rgba> palette;     // 1 to 256 entries
    std::vector<uint8_t> indices;  // width * height palette indices, top row first
    // Against the input: the mean squared error per sample and the PSNR in dB (infinity where
    // the result is exact), over the color channels of an opaque picture (RGB and opaque RGBA
    // give the same figures), and for a picture with alpha over those of the picture composited
    // over black and over white, both.
    double meanSquaredError = 0;
    double psnr = 0;
};

// Chooses a palette for the picture and maps or diffuses every pixel onto it. An opaque
// picture (RGB, or RGBA whose alpha is 255 throughout) gets only opaque entries. In a picture
// with alpha, every fully transparent pixel shares one entry, no fully opaque pixel is drawn
// in a partly transparent entry and no fully transparent pixel in a visible one; but at one
// color, where there are both transparent and visible pixels, the one entry goes to the kind
// covering more of the picture, since no entry can serve both. On an error, out is unchanged:
// noPixels, badSize, badChannels, badRowOrder, shortStride or rowsPastMemory for rows that are
// not as they should be, tooManyPixels, outOfMemory.
[[nodiscard]] COLORQUANT_API Error quantize(const ImageRows& picture, const Options& options, Result& out);

// The indexed result as packed rows, top row first: RGB (3 bytes a pixel, alpha dropped) or
// RGBA (4 bytes). Empty where the result does not hold one index within its palette for each
// pixel.
COLORQUANT_API std::vector<uint8_t> expandToRgb(const Result& result);
COLORQUANT_API std::vector<uint8_t> expandToRgba(const Result& result);

}  // namespace colorquant
