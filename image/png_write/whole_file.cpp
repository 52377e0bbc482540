#include "image/png_write/whole_file.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>

#include "image/png_write/unfinished_files.h"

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

Failure fail(int error, const char* step) { return Failure::writeFailed(step, error); }

// The longest name the target's folder takes (NAME_MAX where it does not say).
size_t longestNameIn(const std::string& folder) {
    const long longest = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    return longest > 0 ? static_cast<size_t>(longest) : NAME_MAX;
}

// The first bytes of name, at most count, cut before a UTF-8 sequence rather than inside it.
std::string leadingBytes(const std::string& name, size_t count) {
    if (count >= name.size()) return name;
    while (count > 0 && (static_cast<unsigned char>(name[count]) & 0xC0) == 0x80) --count;
    return name.substr(0, count);
}

// A hidden name beside the target that no other writer uses: ".NAME." and this process's id, a
// count of its writes and the clock, retried where the name is taken after all. NAME is
// shortened where the whole would be longer than the folder allows, so that any name the
// target may have can be written. The name is registered (UnfinishedFile) before the file is
// made, so that a signal at any moment after finds it.
int createTemporaryBeside(const std::string& path, mode_t mode, std::string& temporary,
                          std::optional<UnfinishedFile>& registration) {
    static std::atomic<uint64_t> writes{0};
    const std::string folder = folderOf(path);
    const std::string name = baseNameOf(path);
    const size_t longest = longestNameIn(folder);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto ticks = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
        char suffix[64];
        std::snprintf(suffix, sizeof suffix, ".%ld-%llu-%llx.tmp", static_cast<long>(::getpid()),
                      static_cast<unsigned long long>(writes.fetch_add(1)), ticks & 0xFFFFFFu);
        const size_t room = longest - std::min(longest, std::strlen(suffix) + 1);
        temporary = folder + "/." + leadingBytes(name, room) + suffix;
        registration.emplace(temporary.c_str());
        // O_EXCL: never a file someone else made, nor one a symbolic link points to.
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0) return fd;
        const int error = errno;
        registration.reset();
        if (error != EEXIST) {
            errno = error;
            return -1;
        }
    }
    errno = EEXIST;
    return -1;
}

// The replaced file's owner and mode given to the new one, so that replacing never makes a
// private file readable to others. The owner only where this process may give it (root, or a
// group of its own); where it may not, the set-user and set-group bits are not kept either,
// since they would then act for this user instead. A folder that cannot take the mode (some
// file systems of other systems) is no failure as long as the file is no more open than the
// one it replaces.
bool takeOwnerAndMode(int fd, const struct stat& replaced) {
    mode_t mode = replaced.st_mode & 07777;
    if ((replaced.st_uid != ::geteuid() || replaced.st_gid != ::getegid()) &&
        ::fchown(fd, replaced.st_uid, replaced.st_gid) != 0) {
        // EINVAL: an owner that this user namespace cannot name.
        if (errno != EPERM && errno != EINVAL) return false;
        mode &= ~mode_t{S_ISUID | S_ISGID};
    }
    if (::fchmod(fd, mode) == 0) return true;
    const int error = errno;
    struct stat made {};
    if (::fstat(fd, &made) == 0 && (made.st_mode & ~mode & 0777) == 0) return true;
    errno = error;
    return false;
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

static Failure writeWhole(const std::string& path, std::span<const uint8_t> bytes, bool replaceExisting) {
    // Found early, before the work of writing; moveIntoPlace decides in the end.
    struct stat existing {};
    const bool exists = ::lstat(path.c_str(), &existing) == 0;
    if (exists && !replaceExisting) return fail(EEXIST, "already exists");
    // Replacing is for files (or a symbolic link, which is replaced and not followed): a rename
    // would put a plain file in place of a device such as /dev/null, a FIFO or a socket.
    if (exists && !S_ISREG(existing.st_mode) && !S_ISLNK(existing.st_mode)) {
        return fail(S_ISDIR(existing.st_mode) ? EISDIR : EEXIST, "not a regular file, never replaced");
    }
    if (baseNameOf(path).size() > longestNameIn(folderOf(path))) return fail(ENAMETOOLONG, "too long for its folder");
    const bool replacing = exists && S_ISREG(existing.st_mode);
    std::string temporary;
    std::optional<UnfinishedFile> registration;
    // A file that replaces another is made private at first and takes the other's mode before
    // any byte is written; a new one has the mode of any new file of the user's (0666 less the
    // umask).
    const int fd = createTemporaryBeside(path, replacing ? 0600 : 0666, temporary, registration);
    if (fd < 0) return fail(errno, "cannot create a file in its folder");
    const auto abandon = [&](const char* step) {
        const int error = errno;
        ::close(fd);
        ::unlink(temporary.c_str());
        return fail(error, step);
    };
    if (replacing && !takeOwnerAndMode(fd, existing)) return abandon("cannot keep the mode of the file replaced");
    if (!writeAll(fd, bytes)) return abandon("cannot write");
    if (::fsync(fd) != 0) return abandon("cannot flush to disk");
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return fail(error, "cannot write");
    }
    if (!moveIntoPlace(temporary, path, replaceExisting)) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return fail(error, error == EEXIST ? "already exists" : "cannot rename into place");
    }
    syncFolder(folderOf(path));
    return {};
}

Failure writeWholeFile(const std::string& path, std::span<const uint8_t> bytes, bool replaceExisting) {
    // The names and the registration of the temporary file take memory; running out ends here.
    try {
        return writeWhole(path, bytes, replaceExisting);
    } catch (const std::bad_alloc&) {
        return Failure::outOfMemory();
    }
}

}  // namespace colorquant
