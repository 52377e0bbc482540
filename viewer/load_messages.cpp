/*
 * Builds the viewer's one-line load errors, passing the file name through escapedFileName first so
 * that the line stays one line.
 */
#include "viewer/load_messages.h"

#include <cstdio>

namespace colorquant {

std::string escapedFileName(std::string_view name) {
    std::string escaped;
    for (const char c : name) {
        // Unsigned, or bytes from 0x80 up, as in UTF-8 names, could be negative and pass for
        // control characters.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n') {
            escaped += "\\n";
        } else if (c == '\t') {
            escaped += "\\t";
        } else if (c == '\r') {
            escaped += "\\r";
        } else if (byte < 0x20 || byte == 0x7f) {
            // Backslash, x, two digits and the ending null.
            char code[5];
            std::snprintf(code, sizeof code, "\\x%02x", byte);
            escaped += code;
        } else {
            escaped += c;
        }
    }
    return escaped;
}

std::string loadFailureLine(std::string_view fileName, const LoadFailure& failure) {
    return "colorquant: " + escapedFileName(fileName) + ": " + describeLoadFailure(failure) + "\n";
}

}  // namespace colorquant
