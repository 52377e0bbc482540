/*
 * Copies a text byte by byte, putting printable escapes in place of control characters.
 */
#include "terminal/printable_text.h"

#include <cstdio>

namespace colorquant {

std::string printableText(std::string_view text) {
    std::string printable;
    printable.reserve(text.size());
    for (const char c : text) {
        // Taken unsigned: where char is signed, a UTF-8 byte such as 0xC3 would be negative and
        // pass the test for below 0x20.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n') {
            printable += "\\n";
        } else if (c == '\t') {
            printable += "\\t";
        } else if (c == '\r') {
            printable += "\\r";
        } else if (byte < 0x20 || byte == 0x7f) {
            // Room for four characters, as in \x1b, and the closing NUL.
            char code[5];
            std::snprintf(code, sizeof code, "\\x%02x", byte);
            printable += code;
        } else {
            printable += c;
        }
    }
    return printable;
}

}  // namespace colorquant
