// The quality curve drawn into pixels for a quarter: PSNR in dB up, the budget across on a log
// scale, a solid line for each series' PSNR and a dashed one for its blurred PSNR, the budget
// shown marked. The words go beside the pixels as labels, for the window to draw in its font.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "image/image.h"
#include "viewer/quality_curve.h"

namespace colorquant {

// The series' colors, by CurveSeries: blue, orange and green, told apart also by most of
// those who confuse red and green.
inline const std::array<Pixel, kCurveSeries> kSeriesColors{Pixel(180, 119, 31), Pixel(14, 127, 255),
                                                           Pixel(44, 160, 44)};

// The size of a character of the font the labels are drawn in, to leave room for them.
struct PlotFont {
    int32_t width = 8;
    int32_t height = 13;
};

// Where the plot's axes stand in a picture of width x height and what they span: the dB range
// is made of whole steps of 5 dB around every finite figure of the points (10 to 40 dB when
// there are none), and an exact picture's infinite PSNR is drawn on the top edge.
class PlotFrame {
public:
    PlotFrame(const std::vector<CurvePoint>& points, int32_t width, int32_t height, PlotFont font = {});

    // Picture pixels from the lower-left corner (row 0 at the bottom, as Image keeps them).
    int32_t xOf(int budget) const;
    int32_t yOf(double psnr) const;

    int32_t left() const { return left_; }
    int32_t right() const { return right_; }
    int32_t bottom() const { return bottom_; }
    int32_t top() const { return top_; }
    int lowestDb() const { return lowestDb_; }
    int highestDb() const { return highestDb_; }

private:
    int32_t left_, right_, bottom_, top_;
    int lowestDb_, highestDb_;
};

// A word of the plot: its text's lower-left corner at (x, y) in picture pixels.
struct PlotLabel {
    std::string text;
    int32_t x = 0;
    int32_t y = 0;
};

struct CurvePlot {
    Image pixels;
    std::vector<PlotLabel> labels;
};

// The plot of the points (in any order, any subset of kCurveBudgets) with currentBudget marked
// by a grey upright line. Each point is a 5 x 5 square centred on (xOf(budget), yOf(psnr)) in
// its series' color, a blurred one 3 x 3. Any size works; below 20 characters by 8 lines of
// the font it is left blank.
// The key names the adaptive series adaptiveName (another maker's palette's name).
CurvePlot renderCurvePlot(const std::vector<CurvePoint>& points, int currentBudget, int32_t width, int32_t height,
                          PlotFont font = {}, const char* adaptiveName = "adaptive");

}  // namespace colorquant
