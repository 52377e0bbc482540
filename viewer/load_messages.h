// What the viewer says on standard error when a picture cannot be shown.
#pragma once

#include <string>
#include <string_view>

#include "image/failure.h"
#include "terminal/printable_text.h"

namespace colorquant {

// "colorquant: FILE: REASON" and a newline, the name's control characters escaped
// (printableText).
std::string loadFailureLine(std::string_view fileName, const Failure& failure);

}  // namespace colorquant
