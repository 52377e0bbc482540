/*
 * Lets standard input be opened by name, as a library that takes only file names needs, and puts
 * finished bytes on standard output. Input that cannot be named as it stands is drained into an
 * anonymous memory file, whose descriptor then supplies the name. Both directions retry
 * interrupted calls and carry on after partial writes.
 */
#include "standard_streams.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace colorquant {

namespace {

// More than any picture file the library reads: its formats read whole stop at 2 GiB.
constexpr uint64_t kMaxInputBytes = uint64_t{1} << 31;

std::string descriptorPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

}  // namespace

bool standardInputAsFile(std::string& path, uint64_t& bytes, std::string& why) {
    struct stat status {};
    // A file already read in part fails the offset test and is copied from there on, because
    // opening it anew by name would start at byte 0.
    if (::fstat(STDIN_FILENO, &status) == 0 && S_ISREG(status.st_mode) && ::lseek(STDIN_FILENO, 0, SEEK_CUR) == 0) {
        path = descriptorPath(STDIN_FILENO);
        bytes = uint64_t(status.st_size);
        return true;
    }
    // Left open to the end: the name is good as long as the descriptor is.
    const int copy = ::memfd_create("standard input", MFD_CLOEXEC);
    if (copy < 0) {
        why = std::string("cannot hold standard input: ") + std::strerror(errno);
        return false;
    }
    char buffer[1 << 16];
    bytes = 0;
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            why = std::string("cannot read standard input: ") + std::strerror(errno);
            return false;
        }
        bytes += uint64_t(got);
        // Tested before the block is stored: exactly 2^31 bytes pass, one more is refused.
        if (bytes > kMaxInputBytes) {
            why = "standard input holds more than 2 GiB, more than any picture read here";
            return false;
        }
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(copy, buffer + done, size_t(got - done));
            if (put < 0 && errno == EINTR) continue;
            if (put < 0) {
                why = std::string("cannot hold standard input: ") + std::strerror(errno);
                return false;
            }
            done += put;
        }
    }
    // The copy's offset now stands at its end, but opening this name gives a fresh offset of 0, so
    // no rewind is needed.
    path = descriptorPath(copy);
    return true;
}

bool writeStandardOutput(const std::vector<uint8_t>& bytes, std::string& why) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put = ::write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) {
            why = std::strerror(errno);
            return false;
        }
        done += size_t(put);
    }
    return true;
}

}  // namespace colorquant
