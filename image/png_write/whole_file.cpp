#include "image/png_write/whole_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>

namespace colorquant {

namespace {

std::string folderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string baseNameOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool fail(FileWriteFailure& failure, int error, const char* step) {
    failure.error = error;
    failure.step = step;
    return false;
}

// A hidden name beside the target that no other writer uses: this process's id, a count of
// its writes and the clock, retried where the name is taken after all.
int createTemporaryBeside(const std::string& path, std::string& temporary) {
    static std::atomic<uint64_t> writes{0};
    const std::string prefix = folderOf(path) + "/." + baseNameOf(path) + ".";
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto ticks = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
        char suffix[64];
        std::snprintf(suffix, sizeof suffix, "%ld-%llu-%llx.tmp", static_cast<long>(::getpid()),
                      static_cast<unsigned long long>(writes.fetch_add(1)), ticks & 0xFFFFFFu);
        temporary = prefix + suffix;
        // O_EXCL: never a file someone else made, nor one a symbolic link points to. Mode 0666
        // less the umask, as any new file of the user's.
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

bool writeAll(int fd, std::span<const uint8_t> bytes) {
    size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t count = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (count < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        written += static_cast<size_t>(count);
    }
    return true;
}

// Gives the temporary file the target's name; without replace, only where that name is free,
// decided by the kernel in one step so that no file made meanwhile is replaced.
bool moveIntoPlace(const std::string& temporary, const std::string& path, bool replace) {
    if (replace) return ::rename(temporary.c_str(), path.c_str()) == 0;
    if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without RENAME_NOREPLACE: link() refuses an existing name just as well.
    if (::link(temporary.c_str(), path.c_str()) != 0) return false;
    ::unlink(temporary.c_str());
    return true;
}

void syncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

bool writeWholeFile(const std::string& path, std::span<const uint8_t> bytes, bool replaceExisting,
                    FileWriteFailure& failure) {
    // Found early, before the work of writing; moveIntoPlace decides in the end.
    struct stat existing {};
    const bool exists = ::lstat(path.c_str(), &existing) == 0;
    if (exists && !replaceExisting) return fail(failure, EEXIST, "already exists");
    // Replacing is for files (or a symbolic link, which is replaced and not followed): a rename
    // would put a plain file in place of a device such as /dev/null, a FIFO or a socket.
    if (exists && !S_ISREG(existing.st_mode) && !S_ISLNK(existing.st_mode)) {
        return fail(failure, S_ISDIR(existing.st_mode) ? EISDIR : EEXIST, "not a regular file, never replaced");
    }
    std::string temporary;
    const int fd = createTemporaryBeside(path, temporary);
    if (fd < 0) return fail(failure, errno, "cannot create a file in its folder");
    const auto abandon = [&](const char* step) {
        const int error = errno;
        ::close(fd);
        ::unlink(temporary.c_str());
        return fail(failure, error, step);
    };
    if (!writeAll(fd, bytes)) return abandon("cannot write");
    if (::fsync(fd) != 0) return abandon("cannot flush to disk");
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return fail(failure, error, "cannot write");
    }
    if (!moveIntoPlace(temporary, path, replaceExisting)) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return fail(failure, error, error == EEXIST ? "already exists" : "cannot rename into place");
    }
    syncFolder(folderOf(path));
    return true;
}

}  // namespace colorquant
