// What the viewer says on standard error when a picture cannot be shown.
#pragma once

#include <string>
#include <string_view>

#include "image/load_failure.h"

namespace colorquant {

// The name with its control characters written as escapes (\n, \t, \x1b...), so that a file
// name cannot break the line it is shown on or send commands to the terminal.
std::string escapedFileName(std::string_view name);

// "colorquant: FILE: REASON" and a newline.
std::string loadFailureLine(std::string_view fileName, const LoadFailure& failure);

}  // namespace colorquant
