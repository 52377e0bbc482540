// The reader's refusals, found by its steps as a BmpStatus, in the words of a Failure: what is
// wrong with the file, with the numbers from its headers.
#pragma once

#include <cstdint>

#include "image/bmp/bmp_headers.h"
#include "image/failure.h"

namespace colorquant {

// Why a file with these headers (as far as they were read) was refused with status, which is
// neither ok nor readFailed; maxPixels is the pixel limit it was read under.
Failure bmpFailure(BmpStatus status, const BmpHeaders& headers, uint64_t maxPixels);

}  // namespace colorquant
