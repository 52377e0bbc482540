// The window's views of the palette at work, as one QuarterView: the budget of the two palette
// quarters ('+', '=' and '-' double and halve it, 'm' the grid's levels), the palette strips and
// the pixels of the swatch under the pointer ('p'), the error heat maps ('e'), and in the
// lower-right quarter the quality curve ('g') or the RGB cube ('v'). At 64 colors with cut
// levels and none of these keys pressed the window's own pictures stand as they are.
#pragma once

#include <memory>

#include "viewer/shown_pictures.h"

namespace colorquant {

std::unique_ptr<QuarterView> makePaletteViews();

}  // namespace colorquant
