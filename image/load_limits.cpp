/*
 * Keeps each thread's pixel limit and settle time, clamping them when set, not when read.
 */
#include "image/load_limits.h"

#include <algorithm>

namespace colorquant {

namespace {

thread_local uint64_t pixelLimit = kMaxPixelCount;
thread_local std::chrono::nanoseconds settleTime = kDefaultSettleTime;

}  // namespace

uint64_t loadPixelLimit() { return pixelLimit; }

// Zero is stored as given; it does not mean "no limit".
void setLoadPixelLimit(uint64_t maxPixels) { pixelLimit = std::min(maxPixels, kMaxPixelCount); }

std::chrono::nanoseconds loadSettleTime() { return settleTime; }

// A negative time becomes zero.
void setLoadSettleTime(std::chrono::nanoseconds time) { settleTime = std::max(time, std::chrono::nanoseconds::zero()); }

}  // namespace colorquant
