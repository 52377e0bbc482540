// The one error type of the library: every function that can fail returns an Error, and
// errorText gives the words to show a user. Each mistake a caller can make has an error of its
// own, so that the words say which one it was.
#pragma once

#include <cstdint>

#include "colorquant/visibility.h"

namespace colorquant {

// [[nodiscard]] on the type as well as on each function: an Error left unread is a warning
// wherever it comes from.
enum class [[nodiscard]] Error : uint8_t {
    none,
    // A caller's mistake in an option, found where the value is given.
    badColorCount,      // a color count outside 1 to 256
    badDitherStrength,  // a dithering strength outside 0 to 1
    badThreadCount,     // a thread count outside 0 to 256
    badQuality,         // a quality target outside what can be asked for
    // A caller's mistake in a picture (ImageRows).
    noPixels,        // the pixels' address is null
    badSize,         // a width or height below 1
    badChannels,     // a layout neither RGB nor RGBA
    badRowOrder,     // a row order neither top-down nor bottom-up
    shortStride,     // a stride shorter than a row
    rowsPastMemory,  // rows that, stride after stride, would run past the end of the address space
    // A caller's mistake in a result handed back (writeIndexedPng, encodeIndexedPng).
    emptyResult,        // a result of no pixels: a width or height below 1
    indexCountMismatch,  // not one index for each of width * height pixels
    badPaletteSize,     // a palette of no or more than 256 entries
    indexPastPalette,   // an index past the palette's last entry
    // A caller's mistake in a file's name.
    noPath,  // a null path
    // What the data or the machine refuses.
    tooManyPixels,  // more pixels than the library holds (2^28)
    outOfMemory,    // memory ran out
    // Reading a picture file: the detail names the format and the reason.
    cannotRead,  // the file could not be read as a picture (missing, damaged, not a format read...)
    // Writing a file: the detail gives the system's words where it has them.
    fileExists,        // the output exists and replacing it was not asked for
    noSuchFolder,      // the output's folder does not exist
    permissionDenied,  // the output may not be written there
    diskFull,          // no room left on the device
    cannotWrite,       // any other failure to write the file
};

// A short phrase for the error: "the color count is outside 1 to 256". Never null.
COLORQUANT_API const char* errorText(Error error);

}  // namespace colorquant
