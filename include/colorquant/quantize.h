// Quantizing a picture held in memory: pixels in, a palette of at most 256 RGBA colors and one
// index per pixel out, with the figures of the result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "colorquant/error.h"

namespace colorquant {

// One palette entry. Colors are not premultiplied: a pixel drawn in this entry shows red,
// green and blue at alpha / 255 coverage.
struct Rgba {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    uint8_t a = 255;
    friend bool operator==(const Rgba&, const Rgba&) = default;
};

enum class Channels : uint8_t { rgb = 3, rgba = 4 };
enum class RowOrder : uint8_t { topDown, bottomUp };

// A picture the caller owns: height rows of width pixels of 8-bit samples, each pixel three
// (R, G, B) or four (R, G, B, A) bytes. stride is the distance in bytes from the start of one
// row in memory to the next (at least width times the pixel size); rowOrder says whether the
// first row in memory is the top or the bottom of the picture.
struct ImageRows {
    const uint8_t* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    size_t stride = 0;
    Channels channels = Channels::rgb;
    RowOrder rowOrder = RowOrder::topDown;
};

// How to quantize. Each setter checks its value and leaves the option as it was when it
// returns an error.
class Options {
public:
    // 1 to 256 (default 256).
    Error setColors(int count);
    // Error diffusion (default off). Setting a strength turns it on.
    Error setDithering(bool on);
    // How much of each pixel's error is carried on to its neighbours, 0 to 1 (default 1).
    Error setDitherStrength(float strength);
    // 0 (the default) uses every processor this process may run on; 1 to 256 at most that
    // many threads. The result is the same whatever the number.
    Error setThreads(int count);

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
// covering more of the picture, since no entry can serve both. On an error, out is unchanged.
Error quantize(const ImageRows& picture, const Options& options, Result& out);

// The indexed result as packed rows, top row first: RGB (3 bytes a pixel, alpha dropped) or
// RGBA (4 bytes). Empty where the result does not hold one index within its palette for each
// pixel.
std::vector<uint8_t> expandToRgb(const Result& result);
std::vector<uint8_t> expandToRgba(const Result& result);

}  // namespace colorquant
