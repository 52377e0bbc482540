// The curve of quality against colors: PSNR, plain and blurred, at every budget from 2 to 256
// for the grid, the adaptive palette and error diffusion onto it, worked out on a thread of its
// own budget by budget, each point handed over as soon as it is done.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "image/image.h"
#include "viewer/drawing_choices.h"
#include "viewer/palette_budget.h"

namespace colorquant {

inline constexpr std::array<int, 8> kCurveBudgets{2, 4, 8, 16, 32, 64, 128, 256};

// The curve's lines, in the order of a point's figures: the grid in the levels asked for, the
// adaptive palette (or another maker's) with each pixel in its nearest color, and that palette
// by error diffusion.
enum class CurveSeries : uint8_t { grid, adaptive, diffused };
inline constexpr size_t kCurveSeries = 3;

struct CurvePoint {
    int budget = 0;
    // In dB against the plain picture (psnrOf: infinity where exact), by CurveSeries.
    std::array<double, kCurveSeries> psnr{};
    std::array<double, kCurveSeries> blurredPsnr{};  // both pictures blurred (blurredMeanSquaredError)
};

// The point of one budget, from the same pictures the window shows at that budget. False where
// the adaptive palette cannot be made (a picture of more pixels than the quantizer counts).
// Throws std::bad_alloc when memory runs out.
bool measureBudget(const Image& plain, int budget, GridLevels levels, CurvePoint& point,
                   PaletteMaker maker = PaletteMaker::colorquant);

// Works out the points of kCurveBudgets in order on a thread it starts, which shares the plain
// picture. Another thread takes the points done so far; notify (if any) runs on the working
// thread after each point and at the end, to wake the one that takes them.
class QualityCurve {
public:
    QualityCurve(std::shared_ptr<const Image> plain, GridLevels levels, std::function<void()> notify = {},
                 PaletteMaker maker = PaletteMaker::colorquant);
    // Stops at the next budget and waits for the thread: at most one budget's work.
    ~QualityCurve();
    QualityCurve(const QualityCurve&) = delete;
    QualityCurve& operator=(const QualityCurve&) = delete;

    // The points finished since the last call, in budget order.
    std::vector<CurvePoint> takeFinished();
    // Every budget done, or the work given up (failed()).
    bool finished() const { return finished_.load(); }
    // The work stopped early: out of memory, or too many pixels for a palette.
    bool failed() const { return failed_.load(); }

private:
    void work(std::shared_ptr<const Image> plain, GridLevels levels, PaletteMaker maker);

    std::function<void()> notify_;
    std::mutex mutex_;
    std::vector<CurvePoint> done_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> finished_{false};
    std::atomic<bool> failed_{false};
    std::thread thread_;
};

}  // namespace colorquant
