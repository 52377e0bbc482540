#include "viewer/quality_curve.h"

#include <new>
#include <utility>

#include "viewer/blurred_error.h"
#include "image/pixel_limit.h"
#include "viewer/picture_error.h"

namespace colorquant {

bool measureBudget(const Image& plain, int budget, GridLevels levels, CurvePoint& point, PaletteMaker maker) {
    Image adaptive;
    std::vector<Pixel> palette;
    if (maker == PaletteMaker::colorquant) {
        if (!adaptivePicture(plain, budget, adaptive, palette)) return false;
    } else {
        if (plain.pixels.size() > kMaxPixelCount) return false;
        palette = makerPalette(plain, budget, maker);
        adaptive = expanded(drawnIn(plain, palette, Dithering::none));
    }
    const std::array<Image, kCurveSeries> pictures{gridPicture(plain, gridBitsFor(budget), levels), std::move(adaptive),
                                                   diffusedPicture(plain, palette)};
    CurvePoint measured;
    measured.budget = budget;
    for (size_t s = 0; s < kCurveSeries; ++s) {
        measured.psnr[s] = psnrOf(meanSquaredError(pictures[s], plain));
        measured.blurredPsnr[s] = psnrOf(blurredMeanSquaredError(pictures[s], plain));
    }
    point = measured;
    return true;
}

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
            const std::lock_guard<std::mutex> lock(mutex_);
            done_.push_back(point);
        }
        if (notify_) notify_();
    }
    finished_ = true;
    if (notify_) notify_();
}

}  // namespace colorquant
