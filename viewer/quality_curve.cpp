/*
 * Measures how close the grid, palette and diffused pictures come to the plain one at each budget,
 * on a worker thread. The worker appends each point to a list under a mutex, and takeFinished
 * swaps that list out from another thread. Atomic flags carry the stop request one way and the end
 * or failure of the work the other.
 */
#include "viewer/quality_curve.h"

#include <new>
#include <utility>

#include "viewer/blurred_error.h"
#include "image/pixel_limit.h"
#include "viewer/picture_error.h"

namespace colorquant {

bool measureBudget(const Image& plain, int budget, GridLevels levels, CurvePoint& point, PaletteMaker maker) {
    // One picture in RGB at a time, each let go of once measured: the curve runs beside
    // everything the window holds.
    CurvePoint measured;
    measured.budget = budget;
    const auto measure = [&](size_t series, const Image& picture) {
        measured.psnr[series] = psnrOf(meanSquaredError(picture, plain));
        measured.blurredPsnr[series] = psnrOf(blurredMeanSquaredError(picture, plain));
    };
    std::vector<Pixel> palette;
    if (maker == PaletteMaker::colorquant) {
        IndexedPicture adaptive;
        if (!adaptiveIndexed(plain, budget, adaptive)) return false;
        measure(1, expanded(adaptive));
        // Moved only after expanded() has read it; the diffusion below draws with the same
        // palette.
        palette = std::move(adaptive.palette);
    } else {
        if (plain.pixels.size() > kMaxPixelCount) return false;
        palette = makerPalette(plain, budget, maker);
        measure(1, expanded(drawnIn(plain, palette, Dithering::none)));
    }
    measure(0, gridPicture(plain, gridBitsFor(budget), levels));
    measure(2, diffusedPicture(plain, palette));
    // Written only on success, so a false return or an exception leaves the caller's point
    // untouched.
    point = measured;
    return true;
}

// thread_ is the last member, so the mutex, list and flags exist before work() starts using them.
QualityCurve::QualityCurve(std::shared_ptr<const Image> plain, GridLevels levels, std::function<void()> notify,
                           PaletteMaker maker)
    : notify_(std::move(notify)), thread_(&QualityCurve::work, this, std::move(plain), levels, maker) {}

QualityCurve::~QualityCurve() {
    stop_ = true;
    thread_.join();
}

std::vector<CurvePoint> QualityCurve::takeFinished() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(done_, {});
}

void QualityCurve::work(std::shared_ptr<const Image> plain, GridLevels levels, PaletteMaker maker) {
    for (const int budget : kCurveBudgets) {
        if (stop_) break;
        CurvePoint point;
        bool measured = false;
        try {
            measured = measureBudget(*plain, budget, levels, point, maker);
        } catch (const std::bad_alloc&) {
        }
        if (!measured) {
            failed_ = true;
            break;
        }
        {
            // The lock ends before notify_ runs, so notify may itself call takeFinished.
            const std::lock_guard<std::mutex> lock(mutex_);
            done_.push_back(point);
        }
        if (notify_) notify_();
    }
    // Set after the last point and failed_, so takeFinished called after seeing finished() misses
    // nothing.
    finished_ = true;
    if (notify_) notify_();
}

}  // namespace colorquant
