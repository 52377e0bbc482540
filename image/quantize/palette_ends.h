// Palette colors for a picture that is to be drawn with error diffusion. Each cluster's mean
// is the best single color for its pixels, but diffusion reproduces only tones inside the
// palette's colors: where a cluster lies at the end of a smooth run of tones (the light or the
// dark end of a sky, a flat wall next to a slightly darker one), its mean lies inside the run,
// the tones beyond it have no color on their far side, and the diffusion cannot mix them: they
// come out as one band of the mean. Such a cluster's color is moved out toward its far end.
#pragma once

#include <vector>

#include "image/pixel.h"
#include "image/quantize/color_histogram.h"
#include "image/quantize/color_vector.h"
#include "image/quantize/palette_split.h"

namespace colorquant {

// The palette as meanColors gives it (one color per non-empty group, in group order), with the
// colors of the clusters at the ends of smooth runs moved outward.
std::vector<Pixel> bracketingColors(const std::vector<ColorCell>& cells, const CellGroups& groups);

}  // namespace colorquant
