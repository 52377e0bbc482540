/*
 * Compares a palette picture with the plain one pixel by pixel and shows the RGB distance as a
 * color of a 256-entry ramp. heatScale counts the squared distances to find the error at which the
 * ramp should end; heatIndexed and heatRuled turn that scale into a table from squared distance to
 * ramp entry, then look each pixel up. The templates take a colorAt function, so RGB and indexed
 * pictures share one path. The ramp is worked out at the first call of heatRamp and shared from
 * then on.
 */
#include "viewer/error_heat_map.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <stdexcept>
#include <vector>

namespace colorquant {

namespace {

// The distance of black from white, 195075. Tables indexed by squared distance have one entry
// more, so that this value is itself a valid index.
constexpr int kMostSquaredDistance = 3 * 255 * 255;
// At L* 100 only white fits in sRGB; ending at 95 leaves room for a yellow.
constexpr double kTopLightness = 95.0;

// The pixel counts are compared too, since the loops run over plain's pixels and read the other
// picture at the same index.
void requireSameSize(const Image& picture, const Image& plain) {
    if (picture.width != plain.width || picture.height != plain.height || picture.pixels.size() != plain.pixels.size())
        throw std::invalid_argument("heat map: pictures of different sizes");
}

// Kept squared and whole so that it can index a table, with no square root per pixel.
int squaredDistance(const Pixel& a, const Pixel& b) {
    const int red = a.red - b.red;
    const int green = a.green - b.green;
    const int blue = a.blue - b.blue;
    return red * red + green * green + blue * blue;
}

// CIELAB's f and its inverse, and sRGB's transfer curve, with the D65 white.
constexpr double kWhiteX = 0.95047, kWhiteY = 1.0, kWhiteZ = 1.08883;
// Where the cube and the straight piece of the curve meet. labForward compares with its cube,
// because its argument has not had the root taken yet.
constexpr double kDelta = 6.0 / 29.0;

double labInverse(double t) { return t > kDelta ? t * t * t : 3 * kDelta * kDelta * (t - 4.0 / 29.0); }
double labForward(double t) { return t > kDelta * kDelta * kDelta ? std::cbrt(t) : t / (3 * kDelta * kDelta) + 4.0 / 29.0; }
// Negative values, which out-of-gamut colors give, take the straight branch; pow would make them
// NaN.
double toSrgb(double linear) { return linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055; }
double toLinear(double encoded) { return encoded <= 0.04045 ? encoded / 12.92 : std::pow((encoded + 0.055) / 1.055, 2.4); }

// The sRGB channels (0 to 1, maybe outside) of L*, a*, b*.
std::array<double, 3> srgbOfLab(double lightness, double a, double b) {
    const double fy = (lightness + 16) / 116;
    const double x = kWhiteX * labInverse(fy + a / 500);
    const double y = kWhiteY * labInverse(fy);
    const double z = kWhiteZ * labInverse(fy - b / 200);
    // XYZ to linear sRGB, one matrix row a channel in the order red, green, blue, each then
    // encoded.
    return {toSrgb(3.2404542 * x - 1.5371385 * y - 0.4985314 * z), toSrgb(-0.9692660 * x + 1.8760108 * y + 0.0415560 * z),
            toSrgb(0.0556434 * x - 0.2040259 * y + 1.0572252 * z)};
}

// The small tolerance keeps colors on the very edge, such as black, from being refused for a
// rounding error.
bool inGamut(const std::array<double, 3>& rgb) {
    return std::all_of(rgb.begin(), rgb.end(), [](double c) { return c >= -1e-9 && c <= 1 + 1e-9; });
}

uint8_t toByte(double c) { return static_cast<uint8_t>(std::lround(std::clamp(c, 0.0, 1.0) * 255)); }

// Entry i of the ramp: L* even; the hue turns from violet (300 degrees) through red to yellow
// (465 = 105 degrees, near the hue of sRGB's brightest yellow) and the chroma swells to 75 by
// five eighths of the way, as in the ramps made for plotting that run black to yellow. Where a
// color falls outside sRGB its chroma is searched down (by halving the interval) to the most
// that fits, which keeps its lightness.
Pixel rampEntry(int i) {
    // Entry 51, for example, has t = 0.2: lightness 19, hue 333 degrees, and a chroma of 75 *
    // sin(28.8 degrees), about 36, before any cut.
    const double t = i / 255.0;
    const double lightness = kTopLightness * t;
    const double hue = (300.0 + 165.0 * t) * std::numbers::pi / 180.0;
    double chroma = 75.0 * std::sin(std::numbers::pi / 2 * std::min(1.0, 1.6 * t));
    // low is a chroma that fits (0 is a plain grey) and high one that does not. Forty halvings
    // bring an interval of at most 75 below 1e-10.
    double low = 0, high = chroma;
    if (!inGamut(srgbOfLab(lightness, chroma * std::cos(hue), chroma * std::sin(hue)))) {
        for (int step = 0; step < 40; ++step) {
            const double middle = (low + high) / 2;
            if (inGamut(srgbOfLab(lightness, middle * std::cos(hue), middle * std::sin(hue)))) low = middle;
            else high = middle;
        }
        // low has passed the gamut test, or is the grey, while high has failed it.
        chroma = low;
    }
    const std::array<double, 3> rgb = srgbOfLab(lightness, chroma * std::cos(hue), chroma * std::sin(hue));
    // Pixel's constructor takes blue first, while the array has red first.
    return Pixel(toByte(rgb[2]), toByte(rgb[1]), toByte(rgb[0]));
}

std::array<Pixel, 256> makeRamp() {
    std::array<Pixel, 256> ramp{};
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = rampEntry(static_cast<int>(i));
    return ramp;
}

}  // namespace

const std::array<Pixel, 256>& heatRamp() {
    // A local static is initialized once even when several threads make the first call, so the
    // returned reference can be shared between them.
    static const std::array<Pixel, 256> ramp = makeRamp();
    return ramp;
}

double lightnessOf(Pixel color) {
    // The luminance Y of the linear channels; the weights add up to 1, so white comes out at an L*
    // of about 100.
    const double y = 0.2126729 * toLinear(color.red / 255.0) + 0.7151522 * toLinear(color.green / 255.0) +
                     0.0721750 * toLinear(color.blue / 255.0);
    return 116 * labForward(y / kWhiteY) - 16;
}

namespace {

// Checks the number of indices, not their values: the lookups that follow rely on each index being
// below the palette's size.
void requireSameSize(const IndexedPicture& picture, const Image& plain) {
    if (picture.width != plain.width || picture.height != plain.height || picture.indices.size() != plain.pixels.size())
        throw std::invalid_argument("heat map: pictures of different sizes");
}

// colorAt(i): the picture's pixel i, whichever way the picture is held.
template <typename ColorAt>
int heatScaleOf(const ColorAt& colorAt, const Image& plain) {
    // A count for every possible squared distance finds the percentile in one pass, without
    // sorting the pixels.
    std::vector<uint64_t> counts(kMostSquaredDistance + 1);
    for (size_t i = 0; i < plain.pixels.size(); ++i) ++counts[static_cast<size_t>(squaredDistance(colorAt(i), plain.pixels[i]))];
    // The smallest squared distance that at least 99.9% of the pixels stay within.
    const uint64_t within = plain.pixels.size() - plain.pixels.size() / 1000;
    // With 2500 pixels, within is 2498 and two may lie beyond the scale. Below 1000 pixels none
    // may, so the largest error counts. An empty picture stops at distance 0 and gets scale 1.
    uint64_t seen = 0;
    int percentile = 0;
    for (size_t d = 0; d < counts.size(); ++d) {
        seen += counts[d];
        if (seen >= within) {
            percentile = static_cast<int>(d);
            break;
        }
    }
    const double distance = std::sqrt(static_cast<double>(percentile));
    // Tries 1, 2, 5, 10, 20, 50 and so on: a squared distance of 900 is a distance of 30, which
    // gives 50.
    for (int power = 1; power <= 1000; power *= 10)
        for (const int step : {1, 2, 5})
            if (distance <= step * power) return step * power;
    return 500;
}

// The ramp's entry of every squared distance, worked out once rather than per pixel.
std::vector<uint8_t> entriesOfDistances(int scale) {
    // Must come before the table is filled, which divides by the scale.
    if (scale < 1) throw std::invalid_argument("heatMap: a scale of at least 1");
    std::vector<uint8_t> entryOf(kMostSquaredDistance + 1);
    // At scale 50 a squared distance of 900 gives 255 * 30 / 50 = entry 153; distances beyond the
    // scale are held at 255, which also keeps the value within a byte.
    for (size_t d = 0; d < entryOf.size(); ++d)
        entryOf[d] = static_cast<uint8_t>(std::min<long>(255, std::lround(255.0 * std::sqrt(static_cast<double>(d)) / scale)));
    return entryOf;
}

template <typename ColorAt>
IndexedPicture heatIndexedOf(const ColorAt& colorAt, const Image& plain, int scale) {
    const std::vector<uint8_t> entryOf = entriesOfDistances(scale);
    const std::array<Pixel, 256>& ramp = heatRamp();
    IndexedPicture map;
    map.width = plain.width;
    map.height = plain.height;
    map.palette.assign(ramp.begin(), ramp.end());
    map.indices.resize(plain.pixels.size());
    for (size_t i = 0; i < plain.pixels.size(); ++i)
        map.indices[i] = entryOf[static_cast<size_t>(squaredDistance(colorAt(i), plain.pixels[i]))];
    return map;
}

}  // namespace

int heatScale(const Image& picture, const Image& plain) {
    requireSameSize(picture, plain);
    return heatScaleOf([&picture](size_t i) { return picture.pixels[i]; }, plain);
}

int heatScale(const IndexedPicture& picture, const Image& plain) {
    requireSameSize(picture, plain);
    return heatScaleOf([&picture](size_t i) { return picture.palette[picture.indices[i]]; }, plain);
}

IndexedPicture heatIndexed(const Image& picture, const Image& plain, int scale) {
    requireSameSize(picture, plain);
    return heatIndexedOf([&picture](size_t i) { return picture.pixels[i]; }, plain, scale);
}

IndexedPicture heatIndexed(const IndexedPicture& picture, const Image& plain, int scale) {
    requireSameSize(picture, plain);
    return heatIndexedOf([&picture](size_t i) { return picture.palette[picture.indices[i]]; }, plain, scale);
}

std::shared_ptr<const RuledPicture> heatRuled(std::shared_ptr<const IndexedPicture> picture,
                                              std::shared_ptr<const Image> plain, int scale) {
    // Checked once here, so that the row function need not check again. Both pointers must be
    // non-null.
    requireSameSize(*picture, *plain);
    auto map = std::make_shared<RuledPicture>();
    map->width = plain->width;
    map->height = plain->height;
    // The function shares ownership of both pictures, so they live as long as it does. plain's
    // size is read above because the pointer is moved from here. The table sits behind a pointer,
    // so copying the function does not copy its 195076 bytes.
    map->row = [picture = std::move(picture), plain = std::move(plain),
                entryOf = std::make_shared<const std::vector<uint8_t>>(entriesOfDistances(scale))](
                   int64_t y, int64_t x, int64_t count, Pixel* out) {
        const std::array<Pixel, 256>& ramp = heatRamp();
        // The place of (y, x) in the row-by-row pixels; the count pixels from there must stay
        // within the picture.
        const size_t start = static_cast<size_t>(y) * static_cast<size_t>(plain->width) + static_cast<size_t>(x);
        for (int64_t i = 0; i < count; ++i) {
            const size_t at = start + static_cast<size_t>(i);
            out[i] = ramp[(*entryOf)[static_cast<size_t>(squaredDistance(picture->palette[picture->indices[at]], plain->pixels[at]))]];
        }
    };
    return map;
}

Image heatMap(const Image& picture, const Image& plain, int scale) { return expanded(heatIndexed(picture, plain, scale)); }

std::string heatCaption(int scale) { return "error: black 0 to yellow " + std::to_string(scale) + " (RGB distance)"; }

}  // namespace colorquant
