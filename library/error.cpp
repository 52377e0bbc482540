/*
 * Turns an Error into a fixed English phrase by using the enum's value as an index into a table.
 * The phrases are string literals, so the returned pointer stays valid for the whole run and must
 * not be freed.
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
    "the picture has no pixels, or its stride is shorter than a row",
    "the palette has no or more than 256 entries, or an index lies past its end",
    "the picture has more pixels than the library holds (2^28)",
    "memory ran out",
    "the file could not be read as a picture",
    "the output file exists",
    "the output's folder does not exist",
    "permission denied",
    "no room left on the device",
    "the file could not be written",
};
// Checks the count only: phrases swapped with each other would still compile and be told for the
// wrong errors.
static_assert(kErrorTexts.size() == static_cast<size_t>(Error::cannotWrite) + 1, "one text for every error");

}  // namespace

const char* errorText(Error error) {
    const size_t index = static_cast<size_t>(error);
    return index < kErrorTexts.size() ? kErrorTexts[index] : "unknown error";
}

}  // namespace colorquant
