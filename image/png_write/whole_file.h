// Writing a file so that it appears whole or not at all: the bytes go to a new temporary file
// beside the target, are flushed to the disk, and only then take the target's name.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "image/failure.h"

namespace colorquant {

// Writes bytes as path. Without replaceExisting an existing path is never replaced, even by a
// file that appears there while this one is written (EEXIST); with it, only a regular file or a
// symbolic link is (a folder is EISDIR, a device, FIFO or socket EEXIST). A failure names the
// step that failed ("cannot write", "already exists"...) and its errno. On failure nothing is left
// behind: no temporary file, and the target as it was. A file replaced leaves its mode, and its
// owner where this process may give it, to the new one. The temporary file is registered for
// removeUnfinishedFiles while it exists (see unfinished_files.h).
Failure writeWholeFile(const std::string& path, std::span<const uint8_t> bytes, bool replaceExisting);

}  // namespace colorquant
