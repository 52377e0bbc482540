#include "image/load_limits.h"

#include <algorithm>

namespace {

thread_local uint64_t pixelLimit = kMaxPixelCount;

}  // namespace

uint64_t loadPixelLimit() { return pixelLimit; }

void setLoadPixelLimit(uint64_t maxPixels) { pixelLimit = std::min(maxPixels, kMaxPixelCount); }
