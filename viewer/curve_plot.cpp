/*
 * Turns the points into an image and a list of placed words, which are left for the caller to
 * draw. PlotFrame first fixes the margins from the font and the dB range from the finite figures;
 * renderCurvePlot then places curves, ticks, marks and their labels through the same xOf and yOf,
 * so that they agree. Later painting covers earlier, so the order matters: grid lines and the
 * shown budget, curves, axes, marks, and last the key.
 */
#include "viewer/curve_plot.h"

#include "viewer/raster_drawing.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace colorquant {

namespace {

const Pixel kWhite(255, 255, 255), kBlack(0, 0, 0), kGridLine(232, 232, 232), kBudgetLine(150, 150, 150);

// With the default 8 x 13 font, anything under 160 x 104 pixels is too small.
bool tooSmall(int32_t width, int32_t height, PlotFont font) { return width < 20 * font.width || height < 8 * font.height; }

void drawMark(Image& picture, int32_t x, int32_t y, int32_t half, Pixel color) {
    fillRect(picture, x - half, y - half, 2 * half + 1, 2 * half + 1, color);
}

// Counts bytes, so it is right only for text of one byte a character, as the figures and the
// axis's name are.
int32_t textWidth(const std::string& text, PlotFont font) { return static_cast<int32_t>(text.size()) * font.width; }

}  // namespace

PlotFrame::PlotFrame(const std::vector<CurvePoint>& points, int32_t width, int32_t height, PlotFont font) {
    // Room for the dB figures on the left, the budgets and the axis's name below, the dB
    // axis's name above.
    left_ = 4 * font.width + 8;
    // Half the last budget's figure stands right of its place, and a glyph is drawn a little
    // wider than its cell: three widths keep "256" inside the box.
    right_ = std::max(left_ + 1, width - 3 * font.width);
    // Holds two rows of text: the axis's name from row 2 up, and the budgets' figures from 6
    // pixels below the axis down. In the default font the axis is at 38 and the figures start at
    // 19, clear of the name's 13 rows.
    bottom_ = 2 * font.height + 12;
    top_ = std::max(bottom_ + 1, height - font.height - 8);
    double lowest = std::numeric_limits<double>::infinity(), highest = -lowest;
    for (const CurvePoint& point : points) {
        for (const auto* figures : {&point.psnr, &point.blurredPsnr}) {
            for (const double db : *figures) {
                // Infinite figures must not stretch the range; yOf puts them on the top edge
                // instead.
                if (!std::isfinite(db)) continue;
                lowest = std::min(lowest, db);
                highest = std::max(highest, db);
            }
        }
    }
    // Still inverted only if no finite figure was met.
    if (lowest > highest) {
        lowestDb_ = 10;
        highestDb_ = 40;
        return;
    }
    lowestDb_ = static_cast<int>(std::floor(lowest / 5)) * 5;
    // At least one step high, or yOf would divide by zero: figures all at exactly 40 give 40 to
    // 45. Figures from 36.78 to 42.1 give 35 to 45.
    highestDb_ = std::max(lowestDb_ + 5, static_cast<int>(std::ceil(highest / 5)) * 5);
}

int32_t PlotFrame::xOf(int budget) const {
    // Maps log2 of the budget from 1..8 to 0..1, so each doubling takes a seventh of the axis: 16
    // colors give (4 - 1) / 7, which between 40 and 136 is column 81.
    const double place = (std::log2(std::clamp(budget, kMinBudget, kMaxBudget)) - 1) / 7;
    return left_ + static_cast<int32_t>(std::lround(place * (right_ - left_)));
}

int32_t PlotFrame::yOf(double psnr) const {
    // Written as a negated comparison so that NaN also goes to the top edge, and never reaches
    // lround.
    if (!(psnr < std::numeric_limits<double>::infinity())) return top_;
    const double place = std::clamp((psnr - lowestDb_) / (highestDb_ - lowestDb_), 0.0, 1.0);
    return bottom_ + static_cast<int32_t>(std::lround(place * (top_ - bottom_)));
}

CurvePlot renderCurvePlot(const std::vector<CurvePoint>& points, int currentBudget, int32_t width, int32_t height,
                          PlotFont font, const char* adaptiveName) {
    CurvePlot plot;
    plot.pixels.width = std::max(width, 0);
    plot.pixels.height = std::max(height, 0);
    // Sized and filled before the size test, so a plot too small still returns a white picture of
    // the asked size, without labels.
    plot.pixels.pixels.assign(static_cast<size_t>(plot.pixels.width) * static_cast<size_t>(plot.pixels.height), kWhite);
    if (tooSmall(width, height, font)) return plot;
    Image& picture = plot.pixels;
    const PlotFrame frame(points, width, height, font);

    // Behind the lines: a faint line at each step of dB, and the budget shown.
    const int step = frame.highestDb() - frame.lowestDb() > 40 ? 10 : 5;
    for (int db = frame.lowestDb(); db <= frame.highestDb(); db += step) {
        const int32_t y = frame.yOf(db);
        fillRect(picture, frame.left(), y, frame.right() - frame.left() + 1, 1, kGridLine);
        fillRect(picture, frame.left() - 4, y, 4, 1, kBlack);
        const std::string text = std::to_string(db);
        plot.labels.push_back({text, frame.left() - 6 - textWidth(text, font), y - font.height / 2 + 2});
    }
    // Tested here because xOf clamps: a budget out of range would otherwise be marked at an end of
    // the axis.
    if (currentBudget >= kMinBudget && currentBudget <= kMaxBudget)
        fillRect(picture, frame.xOf(currentBudget), frame.bottom(), 1, frame.top() - frame.bottom() + 1, kBudgetLine);

    std::vector<CurvePoint> sorted = points;
    // Lines join neighbors in the list, so it must run by budget. The caller's points stay as they
    // are.
    std::sort(sorted.begin(), sorted.end(), [](const CurvePoint& a, const CurvePoint& b) { return a.budget < b.budget; });
    for (size_t s = 0; s < kCurveSeries; ++s) {
        // Starting at 1 leaves no line for an empty list or a single point, which then shows only
        // as marks.
        for (size_t i = 1; i < sorted.size(); ++i) {
            const int32_t x0 = frame.xOf(sorted[i - 1].budget), x1 = frame.xOf(sorted[i].budget);
            drawLine(picture, x0, frame.yOf(sorted[i - 1].psnr[s]), x1, frame.yOf(sorted[i].psnr[s]), kSeriesColors[s], 2, false);
            drawLine(picture, x0, frame.yOf(sorted[i - 1].blurredPsnr[s]), x1, frame.yOf(sorted[i].blurredPsnr[s]),
                     kSeriesColors[s], 2, true);
        }
    }
    // The axes, their ticks and their names.
    fillRect(picture, frame.left(), frame.bottom(), 1, frame.top() - frame.bottom() + 1, kBlack);
    fillRect(picture, frame.left(), frame.bottom(), frame.right() - frame.left() + 1, 1, kBlack);
    for (const int budget : kCurveBudgets) {
        const int32_t x = frame.xOf(budget);
        fillRect(picture, x, frame.bottom() - 4, 1, 4, kBlack);
        const std::string text = std::to_string(budget);
        plot.labels.push_back({text, x - textWidth(text, font) / 2, frame.bottom() - 6 - font.height});
    }
    // The marks over every line and the axes, so that each stands whole where its figure is.
    for (size_t s = 0; s < kCurveSeries; ++s) {
        for (const CurvePoint& point : sorted) {
            // The smaller blurred mark goes first, so where both figures fall together the 5 x 5
            // square hides it.
            drawMark(picture, frame.xOf(point.budget), frame.yOf(point.blurredPsnr[s]), 1, kSeriesColors[s]);
            drawMark(picture, frame.xOf(point.budget), frame.yOf(point.psnr[s]), 2, kSeriesColors[s]);
        }
    }

    const std::string across = "colors (log scale)";
    plot.labels.push_back({across, (frame.left() + frame.right() - textWidth(across, font)) / 2, 2});
    plot.labels.push_back({"PSNR dB", 2, frame.top() + 6});

    // The key, in the upper left, where the curves, rising with the budget, leave room.
    const char* const names[kCurveSeries] = {"grid", adaptiveName, "diffused"};
    const int32_t keyLeft = frame.left() + font.width;
    // One row more than there are series: the last explains the dashes, in black as they belong to
    // every series, and does not read names. adaptiveName must not be null, since a string is made
    // from it.
    for (size_t s = 0; s <= kCurveSeries; ++s) {
        const int32_t y = frame.top() - 4 - static_cast<int32_t>(s + 1) * (font.height + 3);
        const bool blurred = s == kCurveSeries;
        drawLine(picture, keyLeft, y + font.height / 2 - 1, keyLeft + 2 * font.width, y + font.height / 2 - 1,
                 blurred ? kBlack : kSeriesColors[s], 2, blurred);
        plot.labels.push_back({blurred ? "blurred" : names[s], keyLeft + 3 * font.width, y});
    }
    return plot;
}

}  // namespace colorquant
