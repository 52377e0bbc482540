// Why a load failed, in terms a user can be shown. Every layer that reads files reports its
// failures as a LoadFailure; the loaders keep the last one of each thread, so that a caller
// that got -1 can ask what went wrong without the image having to carry it.
#pragma once

#include <cstdint>
#include <string>

namespace colorquant {

enum class LoadError : uint8_t {
    none,
    noSuchFile,        // the file does not exist
    permissionDenied,  // it exists but may not be read
    notRegularFile,    // a folder, a FIFO, a device...
    emptyFile,         // a file of no bytes
    unreadable,        // the operating system failed to read it (detail: its message)
    fileTooLarge,      // more bytes than any accepted picture needs
    changedWhileRead,  // its size or times changed during the read
    unknownFormat,     // its first bytes match no format this program reads
    truncated,         // the file ends before its picture does
    damaged,           // the data contradicts itself (detail: how, for example a CRC mismatch)
    unsupported,       // a variant of the format that is not read (detail: which, or the library's words)
    variantNotRead,    // the same, where detail names the variant to follow "BMP with ": "JPEG compression"
    tooManyPixels,     // width x height over the pixel limit (width, height and limit set)
    outOfMemory,       // memory ran out while decoding
    noPalette,         // loadPalette on a file that stores no palette
    badColorCount,     // a color count outside 1 to 256
};

struct LoadFailure {
    LoadError error = LoadError::none;
    // The format the file was read as ("BMP", "PNG", ...), empty where it was not yet known.
    std::string format;
    // Specific words for damaged, unsupported and unreadable: "CRC mismatch in IDAT".
    std::string detail;
    uint64_t width = 0;
    uint64_t height = 0;
    uint64_t limit = 0;
};

// One line fit to show a user, without the file's name: "PNG: damaged data (CRC mismatch in
// IDAT)", "no such file", "BMP with JPEG compression is not read", "12000 x 40000 pixels is
// more than the 268435456 this program holds".
std::string describeLoadFailure(const LoadFailure& failure);

// The failure of the last load on this thread; error is LoadError::none after a success.
const LoadFailure& lastLoadFailure();
void setLastLoadFailure(LoadFailure failure);
void clearLastLoadFailure();

}  // namespace colorquant
