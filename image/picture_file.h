// The file a load reads: opened without ever blocking, refused at once unless it is a regular
// file, read at given offsets, and watched for writes while it is read.
//
// Whether another program wrote to the file is judged by its size and its modification and
// change times. Those times tick coarsely, so a write that lands in the same tick as the one
// before leaves them unchanged: the times tell nothing about a file whose last change was about
// as recent as the moment its reading began. Such a file is "unsettled" and must be read again
// once its times lie safely in the past.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <span>

#include "image/load_failure.h"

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
    // without being opened (opening some of them blocks or has effects of its own). Returns false
    // and says why in failure ("no such file", "permission denied", "not a regular file"...).
    bool open(const char* fileName, LoadFailure& failure);

    // The size the file had when it was opened.
    uint64_t size() const { return opened_.size; }

    // Reads out.size() bytes from offset. A file that ends sooner was cut while it was read, and
    // gives "changed while being read".
    bool readAt(uint64_t offset, std::span<uint8_t> out, LoadFailure& failure) const;

    // False, with "changed while being read", if the file's size or times differ from when it
    // was opened.
    bool unchangedSinceOpen(LoadFailure& failure) const;

    // True where the file's times were at least age old when the present reading began (age:
    // more than a tick of the file clock), so that unchangedSinceOpen after the read proves that
    // the read saw one version of the file.
    bool settledAtStart(std::chrono::nanoseconds age) const;

    // Sleeps until the times the file had when it was opened are age old.
    void waitUntilSettled(std::chrono::nanoseconds age) const;

    // Starts a new reading of the same file: false, with "changed while being read", if it
    // changed since it was opened. After waitUntilSettled the new reading is then settled.
    bool startReadingAgain(LoadFailure& failure);

private:
    int fd_ = -1;
    FileStamp opened_;
    int64_t openedAtNs_ = 0;  // the wall clock just before the reading began
};
