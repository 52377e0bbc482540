/*
 * Turns a Failure into one line of text by switching on its kind. Fixed phrases stand alone, while
 * others gain the format as a prefix, the detail in parentheses, or both, through two helpers that
 * leave out an empty part with its punctuation. It only reads the Failure, so wording can change
 * here without touching the code that reports errors.
 */
#include "image/failure.h"

#include <system_error>

namespace colorquant {

namespace {

std::string withFormat(const Failure& failure, const std::string& text) {
    return failure.format.empty() ? text : failure.format + ": " + text;
}

std::string withDetail(const std::string& text, const std::string& detail) {
    return detail.empty() ? text : text + " (" + detail + ")";
}

}  // namespace

std::string describeFailure(const Failure& failure) {
    switch (failure.kind) {
        case FailureKind::none: return "no failure";
        case FailureKind::noSuchFile: return "no such file";
        case FailureKind::permissionDenied: return "permission denied";
        case FailureKind::notRegularFile: return "not a regular file";
        case FailureKind::emptyFile: return "empty file";
        case FailureKind::unreadable: return withDetail("cannot be read", failure.detail);
        case FailureKind::fileTooLarge: return "file too large";
        case FailureKind::changedWhileRead: return "changed while being read";
        case FailureKind::unknownFormat: return "not a picture format this program reads";
        case FailureKind::truncated: return withFormat(failure, "cut short");
        case FailureKind::damaged: return withFormat(failure, withDetail("damaged data", failure.detail));
        case FailureKind::unsupported: return withFormat(failure, withDetail("variant not read", failure.detail));
        // The detail completes the sentence and has no fallback, so it must not be empty; an empty
        // format becomes "a file".
        case FailureKind::variantNotRead:
            return (failure.format.empty() ? std::string("a file") : failure.format) + " with " + failure.detail +
                   " is not read";
        // The limit applies to the product, not to either side: 12000 x 40000 is 480000000, above
        // 268435456.
        case FailureKind::tooManyPixels:
            return withFormat(failure, std::to_string(failure.width) + " x " + std::to_string(failure.height) +
                                           " pixels is more than the " + std::to_string(failure.limit) +
                                           " this program holds");
        case FailureKind::outOfMemory: return withFormat(failure, "out of memory");
        case FailureKind::noPalette: return withFormat(failure, "stores no palette");
        case FailureKind::badColorCount: return "the color count must lie between 1 and 256";
        case FailureKind::notEncoded: return withFormat(failure, failure.detail);
        // Here detail names the failed step and leads the line; the generic category matches
        // systemError, which holds an errno value.
        case FailureKind::writeFailed:
            return failure.detail + ": " + std::error_code(failure.systemError, std::generic_category()).message();
    }
    // Reached only by a value outside the enumerators, since the switch handles each one and has
    // no default.
    return "unknown failure";
}

}  // namespace colorquant
