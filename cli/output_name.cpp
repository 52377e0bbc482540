/*
 * Builds output names as plain text and tells whether two names lead to one file. outputNameFor
 * joins a tail to the input's name without touching the disk, while fileKey asks the file system,
 * falling back from the file to its folder and then to the bare name. OutputNames stores those
 * keys, so the first input to claim an output keeps it.
 */
#include "output_name.h"

#include <sys/stat.h>

#include <cstdio>

namespace colorquant {

std::string outputNameFor(const std::string& input, const std::string& tail) {
    const size_t slash = input.find_last_of('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = input.find_last_of('.');
    // In "a.b/photo" the last dot is at 1 and the name starts at 4, so a folder's dot is not taken
    // for an extension.
    const bool hasExtension = dot != std::string::npos && dot > nameStart;
    std::string output(input, 0, hasExtension ? dot : input.size());
    output.append(tail);
    return output;
}

std::string colorsTail(int colors) {
    char text[32];
    std::snprintf(text, sizeof text, "-%d.png", colors);
    return text;
}

namespace {

std::string rangeText(double min, double max) {
    char text[64];
    if (min == max) {
        std::snprintf(text, sizeof text, "%g", max);
    } else {
        std::snprintf(text, sizeof text, "%g-%g", min, max);
    }
    return text;
}

std::string folderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseNameOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string inodeText(const struct stat& status) {
    return std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
}

}  // namespace

std::string qualityTail(double min, double max) { return "-q" + rangeText(min, max) + ".png"; }

std::string psnrTail(double min, double max) { return "-psnr" + rangeText(min, max) + ".png"; }

std::string fileKey(const std::string& path) {
    struct stat status {};
    // stat follows symbolic links, so a link and its target get the same key.
    if (::stat(path.c_str(), &status) == 0) return "file " + inodeText(status);
    // Not made yet: one name in one folder. The name's bytes follow a space, which no inode text holds.
    if (::stat(folderOf(path).c_str(), &status) == 0) return "in " + inodeText(status) + " " + baseNameOf(path);
    return "name " + path;
}

long OutputNames::claim(const std::string& output, size_t input) {
    // try_emplace leaves an existing entry as it was, so a third claimant is told of the first,
    // not the second.
    const auto [place, added] = owners_.try_emplace(fileKey(output), input);
    return added ? -1 : long(place->second);
}

}  // namespace colorquant
