/*
 * Turns an Error into a fixed phrase by using the enum's value as an index into a table of string
 * literals, so the table and the enum must keep the same order. The phrases have static storage:
 * the caller frees nothing.
 */
#include "colorquant/error.h"

#include <array>
#include <cstddef>

namespace colorquant {

namespace {

// In the order of the enum, one phrase each.
constexpr std::array kErrorTexts = {
    "no error",
    "the color count is outside 1 to 256",
    "the dithering strength is outside 0 to 1",
    "the thread count is outside 0 to 256",
    "the quality asked for is outside what can be reached",
    "the picture's pixels are at a null address",
    "the picture's width or height is below 1",
    "the picture is neither RGB nor RGBA",
    "the picture's rows are neither top-down nor bottom-up",
    "the picture's stride is shorter than a row",
    "the picture's rows run past the end of memory",
    "the result has no pixels",
    "the result does not have one index for each pixel",
    "the palette has no or more than 256 entries",
    "an index lies past the end of the palette",
    "no file name was given",
    "the picture has more pixels than the library holds (2^28)",
    "out of memory",
    "the file could not be read as a picture",
    "the output file exists",
    "the output's folder does not exist",
    "permission denied",
    "no room left on the device",
    "the file could not be written",
};
// Compares counts only: cannotWrite must stay the last enumerator, and two phrases in swapped
// places would still compile.
static_assert(kErrorTexts.size() == static_cast<size_t>(Error::cannotWrite) + 1, "one text for every error");

}  // namespace

const char* errorText(Error error) {
    const size_t index = static_cast<size_t>(error);
    // A number cast to Error from outside the enum, such as 200, gets the fallback instead of a
    // read past the table's 24 entries.
    return index < kErrorTexts.size() ? kErrorTexts[index] : "unknown error";
}

}  // namespace colorquant
