// Shrinking a picture without aliasing: every pixel of the smaller picture is the mean of the
// picture pixels under it, each weighted by how much of it lies under that pixel, so a fine
// stripe pattern becomes its mean color instead of moire.
#pragma once

#include <cstdint>
#include <vector>

#include "image/image.h"

namespace colorquant {

struct IndexedPicture;
struct RuledPicture;

// numerator / denominator, both at least 1.
struct Scale {
    uint64_t numerator = 1;
    uint64_t denominator = 1;

    double value() const { return static_cast<double>(numerator) / static_cast<double>(denominator); }
    friend bool operator==(const Scale&, const Scale&) = default;
};

// How many pixels a side of length pixels has at the scale: floor(length * scale), but at
// least 1, so that a very thin picture still shows as a line. length is at most 2^31 and the
// scale's terms at most 2^32.
int64_t scaledLength(int64_t length, Scale scale);

// The picture at a scale of at most 1, scaledLength(width) x scaledLength(height) pixels,
// standing on the picture's lower-left corner. Each channel of each pixel is the
// coverage-weighted mean of the picture's channel, rounded half up; where a side of at least
// 1 reaches past the picture, the mean is over the part it covers.
Image areaAveraged(const Image& picture, Scale scale);
Image areaAveraged(const IndexedPicture& picture, Scale scale);
Image areaAveraged(const RuledPicture& picture, Scale scale);

// The picture at the scales 1/2, 1/4 ... 1/2^count, element k at 1/2^(k + 1): equal to
// areaAveraged at each of those scales, made in one pass over the picture and a shorter one per
// further halving.
std::vector<Image> halvedCopies(const Image& picture, int32_t count);
std::vector<Image> halvedCopies(const IndexedPicture& picture, int32_t count);
std::vector<Image> halvedCopies(const RuledPicture& picture, int32_t count);

}  // namespace colorquant
