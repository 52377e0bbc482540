#include "viewer/budget_captions.h"

#include <cstdio>

#include "image/quantize/distinct_colors.h"  // captions count a view's colors, a figure the face does not give
#include "viewer/blurred_error.h"
#include "viewer/picture_error.h"

namespace colorquant {

namespace {

std::string decibels(double meanSquaredError) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", psnrOf(meanSquaredError));
    return text;
}

// "16 colors cut, PSNR 21.30, blurred 22.05", or "16 colors cut, identical".
std::string figures(const Image& picture, const Image& plain, const char* mapping) {
    const size_t colors = countDistinctColors(picture.pixels);
    std::string text = std::to_string(colors) + (colors == 1 ? " color " : " colors ") + mapping + ", ";
    const double error = meanSquaredError(picture, plain);
    if (error == 0) return text + "identical";
    const double blurred = blurredMeanSquaredError(picture, plain);
    return text + "PSNR " + decibels(error) + ", blurred " + (blurred > 0 ? decibels(blurred) : "identical");
}

}  // namespace

std::string gridCaption(const Image& picture, const Image& plain, int budget, GridLevels levels, bool diffused) {
    const GridBits bits = gridBitsFor(budget);
    std::string text = std::to_string(budget) + ": grid " + std::to_string(bits.red) + "-" + std::to_string(bits.green) +
                       "-" + std::to_string(bits.blue) + (bits.colors() > budget ? " (8 at least)" : "") +
                       (levels == GridLevels::middle ? " middle" : "") + ", ";
    return text + figures(picture, plain, diffused ? "diffused" : "cut");
}

std::string adaptiveCaption(const Image& picture, const Image& plain, int budget, bool diffused) {
    return std::to_string(budget) + ": " + figures(picture, plain, diffused ? "diffused" : "nearest");
}

}  // namespace colorquant
