// Why something inside the library failed, in terms a user can be shown: the one failure type
// every internal layer returns (the readers of every format, the PNG writer, the quantizer's
// stages), made by its named constructors. The public face turns it into an Error and its text;
// the viewer's loaders keep the last one of each thread (lastLoadFailure, image.h).
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace colorquant {

enum class FailureKind : uint8_t {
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
    outOfMemory,       // memory ran out
    noPalette,         // loadPalette on a file that stores no palette
    badColorCount,     // a color count outside 1 to 256
    notEncoded,        // the encoder refused the picture (detail: its words)
    writeFailed,       // a step of writing a file failed (detail: the step, systemError: errno)
};

struct [[nodiscard]] Failure {
    FailureKind kind = FailureKind::none;
    // The format the file was read or written as ("BMP", "PNG", ...), empty where it was not
    // known or does not matter.
    std::string format;
    // Specific words for damaged, unsupported, unreadable and the writer's failures: "CRC
    // mismatch in IDAT", "rename".
    std::string detail;
    uint64_t width = 0;
    uint64_t height = 0;
    uint64_t limit = 0;
    int systemError = 0;  // the errno of a failed write

    // A default Failure is success.
    bool failed() const { return kind != FailureKind::none; }

    static Failure noSuchFile() { return of(FailureKind::noSuchFile); }
    static Failure permissionDenied() { return of(FailureKind::permissionDenied); }
    static Failure notRegularFile() { return of(FailureKind::notRegularFile); }
    static Failure emptyFile() { return of(FailureKind::emptyFile); }
    static Failure unreadable(std::string why) { return of(FailureKind::unreadable, {}, std::move(why)); }
    static Failure fileTooLarge(std::string format) { return of(FailureKind::fileTooLarge, std::move(format)); }
    static Failure changedWhileRead() { return of(FailureKind::changedWhileRead); }
    static Failure unknownFormat() { return of(FailureKind::unknownFormat); }
    static Failure truncated(std::string format) { return of(FailureKind::truncated, std::move(format)); }
    static Failure damaged(std::string format, std::string how) {
        return of(FailureKind::damaged, std::move(format), std::move(how));
    }
    static Failure unsupported(std::string format, std::string which) {
        return of(FailureKind::unsupported, std::move(format), std::move(which));
    }
    static Failure variantNotRead(std::string format, std::string variant) {
        return of(FailureKind::variantNotRead, std::move(format), std::move(variant));
    }
    static Failure tooManyPixels(std::string format, uint64_t width, uint64_t height, uint64_t limit) {
        Failure failure = of(FailureKind::tooManyPixels, std::move(format));
        failure.width = width;
        failure.height = height;
        failure.limit = limit;
        return failure;
    }
    static Failure outOfMemory(std::string format = {}) { return of(FailureKind::outOfMemory, std::move(format)); }
    static Failure noPalette() { return of(FailureKind::noPalette); }
    static Failure badColorCount() { return of(FailureKind::badColorCount); }
    static Failure notEncoded(std::string format, std::string why) {
        return of(FailureKind::notEncoded, std::move(format), std::move(why));
    }
    static Failure writeFailed(std::string step, int error) {
        Failure failure = of(FailureKind::writeFailed, {}, std::move(step));
        failure.systemError = error;
        return failure;
    }

private:
    static Failure of(FailureKind kind, std::string format = {}, std::string detail = {}) {
        Failure failure;
        failure.kind = kind;
        failure.format = std::move(format);
        failure.detail = std::move(detail);
        return failure;
    }
};

// One line fit to show a user, without the file's name: "PNG: damaged data (CRC mismatch in
// IDAT)", "no such file", "BMP with JPEG compression is not read", "12000 x 40000 pixels is
// more than the 268435456 this program holds", "rename: No space left on device".
std::string describeFailure(const Failure& failure);

}  // namespace colorquant
