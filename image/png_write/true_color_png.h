// Pictures that are not indexed as true-color PNG: RGB, or RGBA where they carry alpha.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "image/failure.h"

namespace colorquant {

struct TrueColorRows {
    const uint8_t* topRow = nullptr;  // the first pixel of the picture's top row
    ptrdiff_t rowStep = 0;            // bytes from one row to the one below it (negative bottom-up)
    uint32_t width = 0;
    uint32_t height = 0;
    unsigned channels = 3;  // 3 (RGB) or 4 (RGBA), 8 bits a sample
};

// A failure where the encoder refuses or memory runs out; out is then unchanged.
Failure trueColorPngBytes(const TrueColorRows& picture, std::vector<uint8_t>& out);

}  // namespace colorquant
