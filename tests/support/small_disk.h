// A small file system of its own for the tests of a full disk: a tmpfs mounted on a folder
// (made if missing) where the test may mount one (it needs root), unmounted at the end.
#pragma once

#include <sys/mount.h>

#include <filesystem>

namespace colorquant {

class SmallDisk {
public:
    explicit SmallDisk(const std::filesystem::path& where, const char* options = "size=64k", unsigned long flags = 0)
        : where_(where) {
        std::error_code ignored;
        std::filesystem::create_directory(where, ignored);
        mounted_ = ::mount("tmpfs", where.c_str(), "tmpfs", flags, options) == 0;
    }
    ~SmallDisk() {
        if (mounted_) ::umount2(where_.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool mounted() const { return mounted_; }

private:
    std::filesystem::path where_;
    bool mounted_ = false;
};

}  // namespace colorquant
