#include "viewer/picture_captions.h"

#include <cmath>
#include <cstdio>
#include <new>
#include <vector>

#include "image/quantize/color_difference.h"  // captions give the perceived difference, a figure the face does not give
#include "image/quantize/distinct_colors.h"  // captions count a view's colors, a figure the face does not give
#include "viewer/blurred_error.h"
#include "viewer/picture_error.h"

namespace colorquant {

namespace {

std::string plural(size_t count, const char* noun) {
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

std::string psnrText(double meanSquaredError) {
    char psnr[32];
    std::snprintf(psnr, sizeof psnr, "%.2f", psnrOf(meanSquaredError));
    return psnr;
}

// Enough pixels for the mean CIEDE2000 to two decimals, few enough to cost little beside the load.
constexpr size_t kDifferenceSamples = size_t{1} << 16;

}  // namespace

// "64 colors nearest, PSNR 36.78, blurred 40.42, dE 1.62" (the last the mean CIEDE2000) or
// "64 colors nearest, identical"; where the box is narrow, the fitting drops parts of it.
std::string mappedCaption(const Image& picture, const Image& plain, const char* mapping) {
    std::string text = plural(captionColorCount(picture.pixels), "color") + " " + mapping + ", ";
    const double meanError = meanSquaredError(picture, plain);
    if (meanError == 0) return text + "identical";
    const double blurredError = blurredMeanSquaredError(picture, plain);
    char difference[32];
    std::snprintf(difference, sizeof difference, ", dE %.2f",
                  sampledMeanDifference(plain.pixels, picture.pixels, kDifferenceSamples));
    return text + "PSNR " + psnrText(meanError) + ", blurred " + (blurredError > 0 ? psnrText(blurredError) : "identical") +
           difference;
}

namespace {

std::string changedPixels(const Image& picture, const Image& plain) {
    size_t changed = 0;
    // Stops at the end of the shorter picture: unequal sizes do not throw here as they do in
    // mappedCaption, and the pixels left over go uncounted.
    for (size_t i = 0; i < plain.pixels.size() && i < picture.pixels.size(); ++i)
        if (!(picture.pixels[i] == plain.pixels[i])) ++changed;
    return changed == 0 ? "identical" : plural(changed, "pixel") + " changed";
}

}  // namespace

size_t captionColorCount(const std::vector<Pixel>& pixels) {
    size_t count = 0;
    if (countDistinctColors(pixels, count).failed()) throw std::bad_alloc();
    return count;
}

std::string plainCaption(const Image& plain) {
    return std::to_string(plain.width) + " x " + std::to_string(plain.height) + " pixels, " +
           plural(captionColorCount(plain.pixels), "color");
}

std::string reddenedCaption(const Image& reddened, const Image& plain) { return changedPixels(reddened, plain); }

}  // namespace colorquant
