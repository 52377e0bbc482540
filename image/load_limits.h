// Limits a caller may set on the loads of its own thread. Loads on other threads keep theirs.
#pragma once

#include <chrono>
#include <cstdint>

#include "image/pixel_limit.h"

namespace colorquant {

// The formats read through their libraries are read into memory as far as their structure says
// the decoder can need (image/formats/needed_bytes.h); a file that needs more than this is
// refused: no picture within the pixel limit needs this many bytes. BMP files are never read
// whole, only the parts their headers promise.
inline constexpr uint64_t kMaxFileBytes = uint64_t{1} << 31;

// The most pixels a load on this thread accepts; kMaxPixelCount unless lowered.
uint64_t loadPixelLimit();

// Sets the pixel limit of this thread's loads, for a caller such as a fuzzer that wants small
// pictures only. It cannot be raised above kMaxPixelCount: larger values are taken as that.
void setLoadPixelLimit(uint64_t maxPixels);

// How far in the past a file's last write must lie, when its reading begins, for the read to be
// trusted without reading the file again (file times tick coarsely: see picture_file.h). By
// default more than one tick of the coarsest file clock in use (10 ms at 100 Hz).
inline constexpr std::chrono::milliseconds kDefaultSettleTime{10};
std::chrono::nanoseconds loadSettleTime();

// Sets it for this thread's loads. Only a caller that wrote the file itself and knows that
// nothing else writes to it, such as a fuzzer, should set a shorter one: zero trusts every read.
void setLoadSettleTime(std::chrono::nanoseconds settleTime);

}  // namespace colorquant
