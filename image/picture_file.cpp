#include "image/picture_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>
#include <thread>

namespace colorquant {

namespace {

int64_t nanoseconds(const timespec& time) { return int64_t{time.tv_sec} * 1'000'000'000 + time.tv_nsec; }

// The wall clock, which file times follow.
int64_t wallClockNs() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return nanoseconds(now);
}

FileStamp stampOf(const struct stat& status) {
    return FileStamp{static_cast<uint64_t>(status.st_size), nanoseconds(status.st_mtim), nanoseconds(status.st_ctim)};
}

Failure failureFromErrno(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR: return Failure::noSuchFile();
        case EACCES:
        case EPERM: return Failure::permissionDenied();
        default: return Failure::unreadable(std::generic_category().message(error));
    }
}

// A time that lies within age of the moment the read began, on either side: a write during the
// read could have left it as it was. Times further in the future (a clock set back, an archive's
// times) change visibly with any write.
bool unsettled(int64_t timeNs, int64_t startNs, int64_t ageNs) {
    return timeNs > startNs - ageNs && timeNs < startNs + ageNs;
}

}  // namespace

PictureFile::~PictureFile() {
    if (fd_ >= 0) ::close(fd_);
}

Failure PictureFile::open(const char* fileName) {
    if (fileName == nullptr) return Failure::noSuchFile();
    startNs_ = wallClockNs();
    struct stat status{};
    if (::stat(fileName, &status) != 0) return failureFromErrno(errno);
    if (!S_ISREG(status.st_mode)) return Failure::notRegularFile();
    // Without O_NONBLOCK a FIFO put in the file's place since the check would block the open
    // until some program writes to it.
    fd_ = ::open(fileName, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) return failureFromErrno(errno);
    if (::fstat(fd_, &status) != 0) return failureFromErrno(errno);
    if (!S_ISREG(status.st_mode)) return Failure::notRegularFile();
    start_ = stampOf(status);
    return {};
}

Failure PictureFile::readAt(uint64_t offset, std::span<uint8_t> out) const {
    size_t done = 0;
    while (done < out.size()) {
        const ssize_t got = ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR) continue;
            return failureFromErrno(errno);
        }
        if (got == 0) return Failure::changedWhileRead();
        done += static_cast<size_t>(got);
    }
    return {};
}

Failure PictureFile::changeSinceStart(Change& change) const {
    struct stat status{};
    if (::fstat(fd_, &status) != 0) return failureFromErrno(errno);
    const FileStamp now = stampOf(status);
    if (now.size != start_.size || now.modifiedNs != start_.modifiedNs) {
        change = Change::contents;
    } else {
        change = now.changedNs != start_.changedNs ? Change::changeTimeOnly : Change::none;
    }
    return {};
}

bool PictureFile::settledAtStart(std::chrono::nanoseconds age) const {
    const int64_t ageNs = age.count();
    return !unsettled(start_.modifiedNs, startNs_, ageNs);
}

void PictureFile::waitUntilSettled(std::chrono::nanoseconds age) const {
    const int64_t settledAt = start_.modifiedNs + age.count();
    // Times a little in the future settle later; a clock that jumps is not waited for longer.
    const int64_t wait = std::min(settledAt - wallClockNs(), 2 * age.count());
    if (wait > 0) std::this_thread::sleep_for(std::chrono::nanoseconds(wait + 1'000'000));
}

Failure PictureFile::startReadingAgain() {
    startNs_ = wallClockNs();
    struct stat status{};
    if (::fstat(fd_, &status) != 0) return failureFromErrno(errno);
    start_ = stampOf(status);
    return {};
}

}  // namespace colorquant
