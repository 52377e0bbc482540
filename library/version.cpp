/*
 * Returns COLORQUANT_VERSION as it stood when the library was compiled.
 */
#include "colorquant/colorquant.h"

namespace colorquant {

const char* versionText() { return COLORQUANT_VERSION; }

}  // namespace colorquant
