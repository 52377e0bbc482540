// The face's Error for a failure of the layers below: the one place where the library's inner
// Failure turns into what a caller sees. Its words, where the call takes them, are
// describeFailure's.
#pragma once

#include <cerrno>

#include "colorquant/error.h"
#include "image/failure.h"

namespace colorquant {

inline Error errorOf(const Failure& failure) {
    switch (failure.kind) {
        case FailureKind::none: return Error::none;
        case FailureKind::tooManyPixels: return Error::tooManyPixels;
        case FailureKind::outOfMemory: return Error::outOfMemory;
        case FailureKind::notEncoded: return Error::cannotWrite;
        case FailureKind::writeFailed:
            switch (failure.systemError) {
                case EEXIST: return Error::fileExists;
                case ENOENT:
                case ENOTDIR: return Error::noSuchFolder;
                case EACCES:
                case EPERM:
                case EROFS: return Error::permissionDenied;
                case ENOSPC:
                case EDQUOT: return Error::diskFull;
                default: return Error::cannotWrite;
            }
        default: return Error::cannotRead;
    }
}

}  // namespace colorquant
