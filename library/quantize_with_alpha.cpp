// quantize's work for a picture with alpha: the caller's rows seen from the top, the quantizer
// of image/quantize/alpha_quantize.h, and its palette and indices made a Result with its figures.
#include "library/quantize_with_alpha.h"

#include <new>
#include <utility>

#include "image/quantize/alpha_quantize.h"
#include "library/failure_error.h"
#include "library/picture_rows.h"
#include "library/result_figures.h"

namespace colorquant {

Error quantizeWithAlpha(const ImageRows& picture, const Quantizing& asked, Result& out) {
    const RgbaRows rows = rgbaRowsOf(picture);
    IndexedRgba drawn;
    if (const Failure failure = quantizeWithAlpha(rows, asked, drawn); failure.failed()) return errorOf(failure);
    try {
        Result result;
        result.width = picture.width();
        result.height = picture.height();
        result.palette.reserve(drawn.palette.size());
        for (const RgbaEntry& e : drawn.palette) result.palette.push_back(Rgba{e.r, e.g, e.b, e.a});
        measureWithAlpha(rows, drawn, result);
        result.indices = std::move(drawn.indices);
        out = std::move(result);
    } catch (const std::bad_alloc&) {
        return Error::outOfMemory;
    }
    return Error::none;
}

}  // namespace colorquant
