/*
 * Builds output paths by string work alone, the suffix functions making the text that goes before
 * ".png". The check for two names of one file asks the file system instead: stat follows symbolic
 * links, and folder and base name decide only when it succeeds for neither path.
 */
#include "output_name.h"

#include <sys/stat.h>

#include <cstdio>

namespace colorquant {

std::string outputNameFor(const std::string& input, const std::string& suffix) {
    const size_t slash = input.find_last_of('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = input.find_last_of('.');
    // In "v1.2/photo" the last dot is at 2, before nameStart at 5, so it belongs to the folder and
    // the whole path is kept.
    const bool hasExtension = dot != std::string::npos && dot > nameStart;
    std::string output(input, 0, hasExtension ? dot : input.size());
    output.append(suffix).append(".png");
    return output;
}

std::string colorsSuffix(int colors) {
    char text[16];
    std::snprintf(text, sizeof text, "-%d", colors);
    return text;
}

std::string qualitySuffix(double quality) {
    char text[32];
    std::snprintf(text, sizeof text, "-q%g", quality);
    return text;
}

namespace {

bool sameInode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

std::string folderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    // "/a.png" needs its own case: substr(0, 0) would give an empty path, on which stat fails.
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseNameOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool sameFile(const std::string& first, const std::string& second) {
    if (first == second) return true;
    struct stat a {}, b {};
    const bool firstExists = ::stat(first.c_str(), &a) == 0;
    const bool secondExists = ::stat(second.c_str(), &b) == 0;
    if (firstExists || secondExists) return firstExists && secondExists && sameInode(a, b);
    // Outputs not made yet ("a-256.png" and "./a-256.png"): one name in one folder.
    return baseNameOf(first) == baseNameOf(second) && ::stat(folderOf(first).c_str(), &a) == 0 &&
           ::stat(folderOf(second).c_str(), &b) == 0 && sameInode(a, b);
}

}  // namespace colorquant
