/*
 * Builds the caption text for a palette picture: the budget, how the picture was made, the colors
 * it uses and its error against the plain one. Each caption function puts a prefix before the text
 * from figures, which measures the picture and leaves the wording to figuresOf. The overloads for
 * RGB and indexed pictures differ only in how they count and measure, so both word a caption the
 * same way. Parts are separated by ", ", and captionLines splits its text there and looks for
 * parts starting with "PSNR " and "blurred ", so those words and separators matter beyond this
 * code.
 */
#include "viewer/budget_captions.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <vector>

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
std::string figuresOf(size_t colors, double error, const std::function<double()>& blurredError, const char* mapping) {
    // The blurred error comes as a function because the blur is the costly part: an identical
    // picture returns before it is called. A blurred error of zero is put in words instead of
    // decibels.
    std::string text = std::to_string(colors) + (colors == 1 ? " color " : " colors ") + mapping + ", ";
    if (error == 0) return text + "identical";
    const double blurred = blurredError();
    return text + "PSNR " + decibels(error) + ", blurred " + (blurred > 0 ? decibels(blurred) : "identical");
}

std::string figures(const Image& picture, const Image& plain, const char* mapping) {
    return figuresOf(countDistinctColors(picture.pixels), meanSquaredError(picture, plain),
                     [&] { return blurredMeanSquaredError(picture, plain); }, mapping);
}

// The colors the indices use, and their mean squared error against plain, exact as for the
// picture in RGB.
std::string figures(const IndexedPicture& picture, const Image& plain, const char* mapping) {
    // Checked before the loop, which reads plain at each index position. Each index must also name
    // a palette entry and stay below 256.
    if (picture.indices.size() != plain.pixels.size()) throw std::invalid_argument("budget figures: pictures of different sizes");
    std::array<bool, 256> used{};
    uint64_t sum = 0;
    for (size_t i = 0; i < picture.indices.size(); ++i) {
        used[picture.indices[i]] = true;
        const Pixel& a = picture.palette[picture.indices[i]];
        const Pixel& b = plain.pixels[i];
        const int red = a.red - b.red, green = a.green - b.green, blue = a.blue - b.blue;
        // One pixel adds at most 3 * 255 * 255 = 195075, which fits an int, and the 64-bit sum
        // stays exact. A single pixel off by (3, 0, -4) adds 25, a mean of 25 / 3 over its
        // channels.
        sum += static_cast<uint64_t>(red * red + green * green + blue * blue);
    }
    std::vector<Pixel> colors;
    // Only entries some pixel uses are counted, and entries of equal color count once, to match
    // the distinct colors of the RGB picture.
    for (size_t entry = 0; entry < picture.palette.size() && entry < used.size(); ++entry)
        if (used[entry] && std::find(colors.begin(), colors.end(), picture.palette[entry]) == colors.end())
            colors.push_back(picture.palette[entry]);
    // An empty picture counts as identical instead of dividing by zero.
    const double error = picture.indices.empty() ? 0 : static_cast<double>(sum) / (3.0 * static_cast<double>(picture.indices.size()));
    return figuresOf(colors.size(), error, [&] { return blurredMeanSquaredError(picture, plain); }, mapping);
}

// The note about 8 appears whenever the grid has more colors than the budget asked for: 1-1-1 bits
// make 8 colors, more than a budget of 4.
std::string gridWords(int budget, GridLevels levels) {
    const GridBits bits = gridBitsFor(budget);
    return std::to_string(budget) + ": grid " + std::to_string(bits.red) + "-" + std::to_string(bits.green) + "-" +
           std::to_string(bits.blue) + (bits.colors() > budget ? " (8 at least)" : "") +
           (levels == GridLevels::middle ? " middle" : "") + ", ";
}

}  // namespace

std::string gridCaption(const IndexedPicture& picture, const Image& plain, int budget, GridLevels levels, bool diffused) {
    return gridWords(budget, levels) + figures(picture, plain, diffused ? "diffused" : "cut");
}

std::string adaptiveCaption(const IndexedPicture& picture, const Image& plain, int budget, bool diffused) {
    return std::to_string(budget) + ": " + figures(picture, plain, diffused ? "diffused" : "nearest");
}

std::string gridCaption(const Image& picture, const Image& plain, int budget, GridLevels levels, bool diffused) {
    return gridWords(budget, levels) + figures(picture, plain, diffused ? "diffused" : "cut");
}

std::string adaptiveCaption(const Image& picture, const Image& plain, int budget, bool diffused) {
    return std::to_string(budget) + ": " + figures(picture, plain, diffused ? "diffused" : "nearest");
}

}  // namespace colorquant
