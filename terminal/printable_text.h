// Text for a terminal: file names come from the user and may hold any byte but '/' and NUL, and
// both the command line and the window print them on standard error.
#pragma once

#include <string>
#include <string_view>

namespace colorquant {

// The text with its control characters written as escapes (\n, \t, \r, \x1b...), so that a
// name with a newline stays on its one line and one with an escape sequence cannot drive the
// terminal. Other bytes, those of UTF-8 among them, stay as they are.
std::string printableText(std::string_view text);

}  // namespace colorquant
