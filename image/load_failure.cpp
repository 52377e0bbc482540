/*
 * Turns a failure record into one line of text and keeps one such record per thread. The text is
 * built from the inside out: the detail goes in brackets after the message, then the format in
 * front, and either is left out when empty. Setting or clearing replaces the whole record, so no
 * field of an earlier failure lingers.
 */
#include "image/load_failure.h"

#include <utility>

namespace colorquant {

namespace {

// Per thread, so that loads running in parallel do not overwrite each other's reason.
thread_local LoadFailure lastFailure;

std::string withFormat(const LoadFailure& failure, const std::string& text) {
    return failure.format.empty() ? text : failure.format + ": " + text;
}

std::string withDetail(const std::string& text, const std::string& detail) {
    return detail.empty() ? text : text + " (" + detail + ")";
}

}  // namespace

std::string describeLoadFailure(const LoadFailure& failure) {
    switch (failure.error) {
        case LoadError::none: return "no failure";
        case LoadError::noSuchFile: return "no such file";
        case LoadError::permissionDenied: return "permission denied";
        case LoadError::notRegularFile: return "not a regular file";
        case LoadError::emptyFile: return "empty file";
        case LoadError::unreadable: return withDetail("cannot be read", failure.detail);
        case LoadError::fileTooLarge: return "file too large";
        case LoadError::changedWhileRead: return "changed while being read";
        case LoadError::unknownFormat: return "not a picture format this program reads";
        case LoadError::truncated: return withFormat(failure, "cut short");
        case LoadError::damaged: return withFormat(failure, withDetail("damaged data", failure.detail));
        case LoadError::unsupported: return withFormat(failure, withDetail("variant not read", failure.detail));
        // Here detail is part of the sentence, not a bracketed addition; with no format it reads
        // "a file with JPEG compression is not read".
        case LoadError::variantNotRead:
            return (failure.format.empty() ? std::string("a file") : failure.format) + " with " + failure.detail +
                   " is not read";
        case LoadError::tooManyPixels:
            return withFormat(failure, std::to_string(failure.width) + " x " + std::to_string(failure.height) +
                                           " pixels is more than the " + std::to_string(failure.limit) +
                                           " this program holds");
        case LoadError::outOfMemory: return withFormat(failure, "out of memory");
        case LoadError::noPalette: return withFormat(failure, "stores no palette");
        case LoadError::badColorCount: return "the color count must lie between 1 and 256";
    }
    // Reached only by a value that is no enumerator: every LoadError has its case above.
    return "unknown failure";
}

// The reference is to the live record, which the next set or clear on this thread changes; copy it
// to keep it.
const LoadFailure& lastLoadFailure() { return lastFailure; }

void setLastLoadFailure(LoadFailure failure) { lastFailure = std::move(failure); }

void clearLastLoadFailure() { lastFailure = LoadFailure{}; }

}  // namespace colorquant
