// The bundled sample picture, painted rather than stored: a landscape chosen to show what each
// color rule costs.
#pragma once

#include "image/image.h"

namespace colorquant {

inline constexpr int32_t kSampleWidth = 360;
inline constexpr int32_t kSampleHeight = 270;

// Always the same picture: a grey ramp, a meadow of saturated greens (they turn red when
// reddened), a sky of smooth gradients (they band when reduced) and a skin-toned face.
Image paintSamplePicture();

}  // namespace colorquant
