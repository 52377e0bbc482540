#include "colorquant/quantize.h"

#include "image/quantize/palette_limit.h"

namespace colorquant {

namespace {

// More threads than this only wait on each other's memory.
constexpr int kMaxThreads = 256;

}  // namespace

Error Options::setColors(int count) {
    if (count < kMinPaletteColors || count > kMaxPaletteColors) return Error::badColorCount;
    colors_ = count;
    return Error::none;
}

void Options::setDithering(bool on) { dithering_ = on; }

Error Options::setDitherStrength(float strength) {
    // Written so that NaN fails too.
    if (!(strength >= 0.f && strength <= 1.f)) return Error::badDitherStrength;
    ditherStrength_ = strength;
    return Error::none;
}

Error Options::setThreads(int count) {
    if (count < 0 || count > kMaxThreads) return Error::badThreadCount;
    threads_ = count;
    return Error::none;
}

}  // namespace colorquant
