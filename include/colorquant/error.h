// The one error type of the library: every function that can fail returns an Error, and
// errorText gives the words to show a user.
#pragma once

#include <cstdint>

namespace colorquant {

enum class Error : uint8_t {
    none,
    // A caller's mistake, found where the value is given.
    badColorCount,      // a color count outside 1 to 256
    badDitherStrength,  // a dithering strength outside 0 to 1
    badThreadCount,     // a thread count outside 0 to 256
    badQuality,         // a quality target outside what can be asked for
    badPicture,         // no pixels, a width or height below 1, a stride shorter than a row
    badPalette,         // a palette of no or more than 256 entries, or an index past its end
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
const char* errorText(Error error);

}  // namespace colorquant
