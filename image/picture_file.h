// The file a load reads: opened without ever blocking, refused at once unless it is a regular
// file, read at given offsets, and watched for writes while it is read.
//
// Whether another program wrote to the file is judged by its size and its modification and
// change times. The modification time ticks coarsely, so a write that lands in the same tick as
// the one before leaves it unchanged: it tells nothing about a file last written about as
// recently as the moment its reading began. Such a file is "unsettled" and must be read again
// once that time lies safely in the past. (A writer that sets the modification time back moves
// the change time, which is compared too; a rename or an unlink moves it as well.)
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <span>

#include "image/failure.h"

namespace colorquant {

// What the loaders compare before and after reading: a write changes at least one of them.
struct FileStamp {
    uint64_t size = 0;
    int64_t modifiedNs = 0;  // nanoseconds since the epoch
    int64_t changedNs = 0;

    bool operator==(const FileStamp&) const = default;
};

class PictureFile {
public:
    PictureFile() = default;
    ~PictureFile();
    PictureFile(const PictureFile&) = delete;
    PictureFile& operator=(const PictureFile&) = delete;

    // Opens the named regular file for reading. FIFOs, devices, folders and sockets are refused
    // without being opened (opening some of them blocks or has effects of its own). A failure
    // says why: "no such file", "permission denied", "not a regular file"...
    Failure open(const char* fileName);

    // The size the file had when the present reading began.
    uint64_t size() const { return start_.size; }

    // Reads out.size() bytes from offset. A file that ends sooner was cut while it was read, and
    // gives "changed while being read".
    Failure readAt(uint64_t offset, std::span<uint8_t> out) const;

    // What changed since the present reading began: nothing; only the change time (the file was
    // renamed, unlinked or its permissions changed, or a writer set its modification time back,
    // so its bytes are in doubt); or its size or modification time, its bytes. A failure where
    // the file cannot be examined.
    enum class Change { none, changeTimeOnly, contents };
    Failure changeSinceStart(Change& change) const;

    // True where the file's modification time was at least age old when the present reading
    // began (age: more than a tick of the file clock), so that no change after the read proves
    // that the read saw one version of the file.
    bool settledAtStart(std::chrono::nanoseconds age) const;

    // Sleeps until the file's modification time, as the present reading found it, is age old.
    void waitUntilSettled(std::chrono::nanoseconds age) const;

    // Begins a new reading of the same open file, from its present size and times.
    Failure startReadingAgain();

private:
    int fd_ = -1;
    FileStamp start_;      // as the present reading found the file
    int64_t startNs_ = 0;  // the wall clock just before the present reading began
};

}  // namespace colorquant
