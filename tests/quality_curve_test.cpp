// The quality curve: its points at the PSNR of the pictures of each budget, worked out on a
// thread of its own, and drawn where those figures say.
#include <gtest/gtest.h>

#include <condition_variable>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

#include "sample/sample_picture.h"
#include "viewer/blurred_error.h"
#include "viewer/curve_plot.h"
#include "viewer/picture_error.h"
#include "viewer/quality_curve.h"

using namespace colorquant;

namespace {

// Takes the curve's points as the window would, woken by its notice rather than by time.
std::vector<CurvePoint> allPoints(QualityCurve& curve, std::mutex& mutex, std::condition_variable& woken) {
    std::vector<CurvePoint> points;
    std::unique_lock<std::mutex> lock(mutex);
    while (true) {
        for (const CurvePoint& point : curve.takeFinished()) points.push_back(point);
        if (curve.finished()) break;
        woken.wait_for(lock, std::chrono::milliseconds(50));
    }
    for (const CurvePoint& point : curve.takeFinished()) points.push_back(point);
    return points;
}

TEST(QualityCurveTest, PointsAreThePsnrOfEachBudgetsPictures) {
    const auto plain = std::make_shared<const Image>(paintSamplePicture());
    std::mutex mutex;
    std::condition_variable woken;
    QualityCurve curve(plain, GridLevels::cut, [&] {
        const std::lock_guard<std::mutex> lock(mutex);
        woken.notify_all();
    });
    const std::vector<CurvePoint> points = allPoints(curve, mutex, woken);
    EXPECT_FALSE(curve.failed());
    ASSERT_EQ(points.size(), kCurveBudgets.size());
    for (size_t i = 0; i < points.size(); ++i) {
        const CurvePoint& point = points[i];
        ASSERT_EQ(point.budget, kCurveBudgets[i]);
        Image adaptive;
        std::vector<Pixel> palette;
        ASSERT_TRUE(adaptivePicture(*plain, point.budget, adaptive, palette));
        const Image grid = gridPicture(*plain, gridBitsFor(point.budget), GridLevels::cut);
        const Image diffused = diffusedPicture(*plain, palette);
        const Image* pictures[] = {&grid, &adaptive, &diffused};
        for (size_t s = 0; s < kCurveSeries; ++s) {
            EXPECT_DOUBLE_EQ(point.psnr[s], psnrOf(meanSquaredError(*pictures[s], *plain))) << point.budget << " " << s;
            EXPECT_DOUBLE_EQ(point.blurredPsnr[s], psnrOf(blurredMeanSquaredError(*pictures[s], *plain)))
                << point.budget << " " << s;
        }
        // What the class should see: the chosen palette beats the grid, and diffusion gives up
        // plain PSNR for blurred PSNR.
        EXPECT_GT(point.psnr[1], point.psnr[0]) << point.budget;
        if (point.budget >= 8) {
            EXPECT_LT(point.psnr[2], point.psnr[1]) << point.budget;
            EXPECT_GT(point.blurredPsnr[2], point.blurredPsnr[1]) << point.budget;
        }
    }
}

TEST(QualityCurveTest, StopsWhenDestroyedWithoutFinishing) {
    Image large;
    large.width = 2000;
    large.height = 1500;
    large.pixels.resize(3000000);
    for (size_t i = 0; i < large.pixels.size(); ++i)
        large.pixels[i] = Pixel(static_cast<uint8_t>(i * 7), static_cast<uint8_t>(i / 2000), static_cast<uint8_t>(i % 2000 / 8));
    std::vector<CurvePoint> points;
    {
        QualityCurve curve(std::make_shared<const Image>(std::move(large)), GridLevels::middle);
        points = curve.takeFinished();
    }
    EXPECT_LT(points.size(), kCurveBudgets.size());
}

// Points far apart, so that no mark covers another's.
std::vector<CurvePoint> spreadPoints() {
    std::vector<CurvePoint> points;
    for (size_t i = 0; i < kCurveBudgets.size(); ++i) {
        const double step = 2.0 * static_cast<double>(i);
        CurvePoint point;
        point.budget = kCurveBudgets[i];
        point.psnr = {10 + step, 20 + step, 15 + step};
        point.blurredPsnr = {12.5 + step, 22.5 + step, 27.5 + step};
        points.push_back(point);
    }
    points.back().psnr[1] = std::numeric_limits<double>::infinity();
    return points;
}

TEST(CurvePlotTest, EachPointIsDrawnAtItsFigures) {
    const std::vector<CurvePoint> points = spreadPoints();
    const int32_t width = 360, height = 270;
    const CurvePlot plot = renderCurvePlot(points, 64, width, height);
    ASSERT_EQ(plot.pixels.width, width);
    ASSERT_EQ(plot.pixels.height, height);
    const PlotFrame frame(points, width, height);
    EXPECT_EQ(frame.lowestDb(), 10);
    EXPECT_EQ(frame.highestDb(), 45) << "the largest finite figure, 41.5, rounded up to 5 dB";
    EXPECT_EQ(frame.xOf(2), frame.left());
    EXPECT_EQ(frame.xOf(256), frame.right());
    EXPECT_NEAR(frame.xOf(16) - frame.left(), (frame.right() - frame.left()) * 3.0 / 7, 0.5) << "a log scale";
    EXPECT_EQ(frame.yOf(10), frame.bottom());
    EXPECT_EQ(frame.yOf(45), frame.top());
    EXPECT_EQ(frame.yOf(std::numeric_limits<double>::infinity()), frame.top());
    const auto at = [&](int32_t x, int32_t y) { return plot.pixels.pixels[static_cast<size_t>(y * width + x)]; };
    for (const CurvePoint& point : points) {
        for (size_t s = 0; s < kCurveSeries; ++s) {
            const int32_t x = frame.xOf(point.budget);
            for (const auto& [db, half] : {std::pair{point.psnr[s], 2}, std::pair{point.blurredPsnr[s], 1}}) {
                const int32_t y = frame.yOf(db);
                EXPECT_EQ(at(x - half, y - half), kSeriesColors[s]) << point.budget << " " << s << " " << db;
                EXPECT_EQ(at(x + half, y + half), kSeriesColors[s]) << point.budget << " " << s << " " << db;
                EXPECT_EQ(at(x, y), kSeriesColors[s]) << point.budget << " " << s << " " << db << ": over the axes too";
            }
        }
    }
    // The budget shown is an upright grey line, where no curve runs.
    EXPECT_EQ(at(frame.xOf(64), frame.top() - 1), Pixel(150, 150, 150));
    // Labels for every budget and every step of 5 dB, all inside the picture.
    size_t budgets = 0, steps = 0;
    for (const PlotLabel& label : plot.labels) {
        EXPECT_GE(label.x, 0) << label.text;
        EXPECT_GE(label.y, 0) << label.text;
        EXPECT_LE(label.x + 8 * static_cast<int32_t>(label.text.size()), width) << label.text;
        EXPECT_LE(label.y + 13, height) << label.text;
        if (label.text == "2" || label.text == "256") ++budgets;
        if (label.text == "10" || label.text == "45") ++steps;
    }
    EXPECT_EQ(budgets, 2u);
    EXPECT_EQ(steps, 2u);

    // With no points yet the frame stands and nothing but the axes is drawn; too small a box is
    // left blank.
    const CurvePlot empty = renderCurvePlot({}, 64, width, height);
    EXPECT_FALSE(empty.labels.empty());
    const CurvePlot tiny = renderCurvePlot(points, 64, 50, 30);
    EXPECT_TRUE(tiny.labels.empty());
    EXPECT_EQ(tiny.pixels.pixels, std::vector<Pixel>(50 * 30, Pixel(255, 255, 255)));
}

}  // namespace
